#include "service/reprint.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>

#include "log/log.hpp"
#include "print_queue/device_file.hpp"
#include "print_queue/printer_queue.hpp"
#include "raster/convert.hpp"
#include "raster/picture.hpp"
#include "raster/png_read.hpp"
#include "renderer/machine_memory.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/render_memory.hpp"
#include "renderer/tspl.hpp"
#include "service/file_routes.hpp"
#include "service/task_preview.hpp"
#include "service/task_record.hpp"
#include "service/task_summary.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using renderer::StatusReply;

// A preview of another kind than the service writes, decoded as RGBA and made grey, then
// dithered, packed and made the program.
constexpr std::int64_t REPRINT_BYTES_PER_DOT = 6;
// The service's own previews are read as their packed dots and copied into the program.
constexpr std::int64_t REPRINT_BASE_BYTES = std::int64_t{1} << 20;
constexpr std::int64_t REPRINT_DOTS_PER_BYTE = 4;

// Waits for the re-print's turn among the large requests like the print it repeats, once
// its size is known; a preview this machine could not hold is refused first.
void admit(std::optional<renderer::LargeRequestInProgress>& reprinting, std::int64_t bytes) {
  renderer::refuse_beyond_machine("the preview", bytes);
  reprinting.emplace(bytes);
}

// The stored preview holds only black and white, which the 1-bit conversion keeps as it
// is, so the packed rows are the dots of the first print. Opened before the sizes are
// looked at, so a preview that is no picture fails first.
renderer::PrinterBitmap preview_dots(const std::string& page_bytes,
                                     std::optional<renderer::LargeRequestInProgress>& reprinting) {
  std::optional<raster::PackedDots> dots =
      raster::decode_png_dots(page_bytes, [&](std::int64_t width, std::int64_t height) {
        admit(reprinting, REPRINT_BASE_BYTES + width * height / REPRINT_DOTS_PER_BYTE);
      });
  if (dots) return {std::move(dots->rows), dots->row_bytes, static_cast<std::size_t>(dots->height)};
  const raster::Picture page_img = raster::open_picture(page_bytes, [&](const raster::PictureHeader& header) {
    admit(reprinting, header.width * header.height * REPRINT_BYTES_PER_DOT);
  });
  return renderer::img_to_printer_bitmap(raster::luma(page_img.image));
}

StatusReply refusal(int http_status, std::string message) {
  return StatusReply{renderer::STATUS_ERROR, std::move(message), http_status};
}

StatusReply reprint_wysiwyg(const std::string& task_id, const fs::path& history_folder, const JsonValue& meta,
                            print_queue::PrintJobQueue& queue, const std::string& printer_device) {
  const JsonValue* pages = find_member(meta, "pages");
  if (pages == nullptr || !json_truthy(*pages)) {
    return refusal(400, "No image page information found for WYSIWYG re-print task.");
  }
  if (!pages->IsArray() || !(*pages)[0].IsString()) {
    throw std::runtime_error("the first entry of pages is not a path");
  }
  const std::string_view page_rel_path((*pages)[0].GetString(), (*pages)[0].GetStringLength());
  const std::optional<std::string> page_bytes = read_task_preview(history_folder, page_rel_path);
  if (!page_bytes) {
    log::warning("Image file missing during re-print: " + (history_folder / std::string(page_rel_path)).string());
    return refusal(404, "Image file missing for WYSIWYG re-print task.");
  }
  std::optional<renderer::LargeRequestInProgress> reprinting;
  const renderer::PrinterBitmap bitmap = preview_dots(*page_bytes, reprinting);

  const JsonValue* width = find_member(meta, "label_width_mm");
  const JsonValue* height = find_member(meta, "label_height_mm");
  if (width == nullptr || height == nullptr || !json_truthy(*width) || !json_truthy(*height)) {
    const std::string message = "Missing label size information for WYSIWYG re-print task.";
    log::error(message);
    return refusal(500, message);
  }
  // The header refuses sizes the printer cannot take: only a record changed by hand holds
  // them, and a text could end the SIZE line early and add commands of its own.
  std::string full_cmd_bytes =
      renderer::tspl_program(renderer::build_tspl_header(*width, *height), bitmap, "PRINT 1\r\n");

  print_queue::check_printer_device(printer_device);
  print_queue::QueueRoom room = queue.reserve(full_cmd_bytes.size());
  queue.put(print_queue::PrintJob{std::move(full_cmd_bytes), std::string(print_queue::WYSIWYG_PRINT), std::nullopt,
                                  (history_folder / task_id).string()},
            std::move(room));
  log::info("WYSIWYG re-print task '" + task_id + "' added to queue.");
  return StatusReply{renderer::STATUS_SUCCESS, "任务 '" + task_id + "' added to print queue for re-print.", 200};
}

}  // namespace

StatusReply reprint_task(const std::string& task_id, const fs::path& history_folder, print_queue::PrintJobQueue& queue,
                         const std::string& printer_device) {
  const fs::path meta_path = history_folder / task_id / TASK_RECORD_NAME;
  // A name too long for the system, or a loop of links, names no task either.
  std::error_code unreachable;
  if (!is_entry_name(task_id) || !fs::exists(meta_path, unreachable)) {
    return refusal(404, "Historical task metadata file not found.");
  }
  // Only the values a re-print reads are kept: a record holds its design, pictures and all,
  // and that must not be held outside the large requests' budget to print a preview.
  const TaskSummary summary = read_task_summary(meta_path);
  const JsonValue& meta = summary.shown;

  const JsonValue* job_type = find_member(meta, "job_type");
  if (job_type == nullptr || equals_text(job_type, print_queue::DEFAULT_IMAGE_PRINT)) {
    // Fixed texts, "might be incomplete" included: the log and the reply have always read so.
    log::warning("Attempting to re-print old image task type, this feature might be incomplete.");
    return refusal(400, "Re-printing old print task types is not supported, please use WYSIWYG mode.");
  }
  if (!equals_text(job_type, print_queue::WYSIWYG_PRINT)) return refusal(400, "Unknown print task type.");

  try {
    return reprint_wysiwyg(task_id, history_folder, meta, queue, printer_device);
  } catch (const std::exception& failure) {
    log::error_with_failure("Error re-printing WYSIWYG task " + task_id + ": " + failure.what(), failure);
    return refusal(500, std::string("Re-print failed: ") + failure.what());
  }
}

}  // namespace labeld::service
