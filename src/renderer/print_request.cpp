#include "renderer/print_request.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "print_queue/device_file.hpp"
#include "raster/dither.hpp"
#include "raster/image.hpp"
#include "raster/png_write.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/design_check.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/history_record.hpp"
#include "renderer/image_element.hpp"
#include "renderer/json_number.hpp"
#include "renderer/machine_memory.hpp"
#include "renderer/outcome.hpp"
#include "renderer/parsed_design.hpp"
#include "renderer/placement.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/render_memory.hpp"
#include "renderer/render_pool.hpp"
#include "renderer/request_memory.hpp"
#include "renderer/size_limits.hpp"
#include "renderer/table_element.hpp"
#include "renderer/text_element.hpp"
#include "renderer/tspl.hpp"

namespace labeld::renderer {
namespace {

const char* const SUCCESS_MESSAGE = "标签打印任务已成功发送到队列 (TSPL Mode)。";
// Defaults of absent keys; the sizes and the canvas have none and read as null.
const JsonValue NO_ELEMENTS(rapidjson::kArrayType);
const JsonValue ONE_COPY(1);

// The request's values, absent keys read as their defaults: the sizes and the canvas as
// null, `elements` as an empty list, `copies` as 1.
TaskValues request_values(const JsonValue& data) {
  return {member_or(data, "label_width_mm"),        member_or(data, "label_height_mm"),
          member_or(data, "canvas_width_front"),    member_or(data, "canvas_height_front"),
          member_or(data, "elements", NO_ELEMENTS), member_or(data, "copies", ONE_COPY)};
}

// How many entries the design lists: items of a list, characters of a text, keys of an
// object. Other kinds have no count and fail the request.
std::size_t element_count(const JsonValue& elements) {
  if (elements.IsArray()) return elements.Size();
  if (elements.IsObject()) return elements.MemberCount();
  if (elements.IsString()) {
    // Parsed texts are valid UTF-8, so every byte that is not a continuation starts one.
    const std::string_view text(elements.GetString(), elements.GetStringLength());
    return static_cast<std::size_t>(
        std::count_if(text.begin(), text.end(), [](char c) { return (static_cast<unsigned char>(c) & 0xC0) != 0x80; }));
  }
  throw std::invalid_argument("elements must be a list of element objects, not " + text_form(elements));
}

double canvas_scale(std::int64_t target_px, const JsonValue& canvas, const char* key) {
  const auto number = number_of(canvas);
  if (!number) throw std::invalid_argument(std::string(key) + " must be a number");
  if (*number == 0) throw std::domain_error(std::string(key) + " is 0, so the canvas cannot be scaled to the label");
  return static_cast<double>(target_px) / *number;
}

std::optional<ElementPaste> render_element(rapidjson::SizeType i, const JsonValue& element,
                                           double scale_x_canvas_to_printer, double scale_y_canvas_to_printer,
                                           const RenderContext& context) {
  const Placement placement = place_element(i, element, scale_x_canvas_to_printer, scale_y_canvas_to_printer);
  const JsonValue& type = member_or(element, "type");
  if (!type.IsString()) return std::nullopt;
  const ElementJob job{
      i, element, placement.geometry, placement.box, scale_x_canvas_to_printer, scale_y_canvas_to_printer, context};
  const std::string_view kind(type.GetString(), type.GetStringLength());
  if (kind == "text") return render_text_element(job);
  if (kind == "image") return render_image_element(job);
  if (kind == "table") return render_table_element(job);
  return std::nullopt;
}

// What the elements drawn ahead of their turn may hold together.
constexpr std::size_t WAITING_BYTES = std::size_t{64} << 20;

// One element drawn ahead of its turn: what it logged, and what it gives the label.
struct DrawnElement {
  log::HeldRecords records;
  Outcome<std::optional<ElementPaste>> paste;
};

// Elements are drawn several at a time on the workers, but each one's log lines are
// written, and it is blended into the label, in paint order; the first failure ends the
// request exactly where drawing them one by one would have.
void render_elements(const JsonValue& elements, double scale_x_canvas_to_printer, double scale_y_canvas_to_printer,
                     raster::GreyImage& label_image, const RenderContext& context) {
  if (!elements.IsArray()) {
    // A text or an object has entries (its characters, its keys), but none is an element.
    if (element_count(elements) > 0) throw std::invalid_argument("element 0 is not a JSON object");
    return;
  }
  // Elements that finish early wait in the window for those before them, so a slow one
  // does not hold back the start of those after it. Each waits with at most a label's
  // worth of pixels, and the window keeps all of them within WAITING_BYTES.
  const std::size_t label_bytes = std::max<std::size_t>(1, label_image.pixels.size() * 4);
  std::vector<DrawnElement> window(std::clamp<std::size_t>(WAITING_BYTES / label_bytes, 1, 4 * MAX_RENDER_THREADS));
  make_together_use_in_order(
      context.workers, elements.Size(), window.size(),
      [&](std::size_t i) {
        DrawnElement& drawn = window[i % window.size()];
        const log::Hold hold(drawn.records);
        const auto index = static_cast<rapidjson::SizeType>(i);
        drawn.paste.make([&] {
          return on_label(render_element(index, elements[index], scale_x_canvas_to_printer, scale_y_canvas_to_printer,
                                         context),
                          label_image.width, label_image.height);
        });
      },
      [&](std::size_t i) {
        DrawnElement drawn = std::exchange(window[i % window.size()], {});
        drawn.records.write();
        paste_element(label_image, drawn.paste.get(), context.workers);
      });
}

}  // namespace

std::int64_t label_dots(const JsonValue& millimetres, const char* key) {
  const auto number = number_of(millimetres);
  if (!number) throw std::invalid_argument(std::string(key) + " must be a number");
  // The product first, then the division, each rounded on its own: 40 mm is 319 dots and
  // 40.5 mm is 323, and another order can move a size by a dot.
  const double product = *number * DPI_PRINTER;
  return truncate_toward_zero(product / 25.4, key);
}

raster::GreyImage render_label(const JsonValue& data, const RenderContext& context) {
  if (!data.IsObject()) throw std::invalid_argument("the print request must be a JSON object");
  const auto& [label_width_mm, label_height_mm, canvas_width_front, canvas_height_front, elements, copies] =
      request_values(data);

  const std::size_t count = element_count(elements);
  log::info("Received print request: Label Size=" + text_form(label_width_mm) + "x" + text_form(label_height_mm) +
            "mm, Canvas Size=" + text_form(canvas_width_front) + "x" + text_form(canvas_height_front) +
            "px, Number of elements=" + integer_text(count) + ", Copies=" + text_form(copies));
  check_element_count(static_cast<std::int64_t>(count));

  const std::int64_t target_width_px = label_dots(label_width_mm, "label_width_mm");
  const std::int64_t target_height_px = label_dots(label_height_mm, "label_height_mm");
  log::info("Calculated printer image size: " + text_form(target_width_px) + "x" + text_form(target_height_px) +
            " pixels @ " + integer_text(DPI_PRINTER) + " DPI");

  if (target_width_px < 0 || target_height_px < 0) throw value_error("Width and height must be >= 0");
  check_label_size(target_width_px, target_height_px);
  refuse_beyond_machine("the label", label_print_bytes(target_width_px * target_height_px));
  raster::GreyImage label_image(static_cast<int>(target_width_px), static_cast<int>(target_height_px), 255);

  context.chinese_font->discover_while_missing();

  const double scale_x_canvas_to_printer = canvas_scale(target_width_px, canvas_width_front, "canvas_width_front");
  const double scale_y_canvas_to_printer = canvas_scale(target_height_px, canvas_height_front, "canvas_height_front");

  render_elements(elements, scale_x_canvas_to_printer, scale_y_canvas_to_printer, label_image, context);
  return label_image;
}

namespace {

// What a print books when it is admitted: what its label and the copies made from it hold
// (memory_limits.hpp). Its elements charge their images on top while they are drawn.
std::int64_t estimated_print_bytes(const JsonValue& data) {
  std::int64_t dots = 0;
  if (data.IsObject()) {
    try {
      const std::int64_t width = label_dots(member_or(data, "label_width_mm"), "label_width_mm");
      const std::int64_t height = label_dots(member_or(data, "label_height_mm"), "label_height_mm");
      if (width > 0 && height > 0 && width <= MAX_LABEL_SIDE_DOTS && height <= MAX_LABEL_SIDE_DOTS) {
        dots = std::min(width * height, MAX_LABEL_DOTS);
      }
    } catch (const std::exception&) {
      // Counted as no dots: the render fails on it before it allocates.
    }
  }
  return label_print_bytes(dots);
}

// What the dithered label becomes: the printer program and the history preview, made side
// by side.
struct LabelOutputs {
  Outcome<std::string> program;
  Outcome<std::string> preview_png;
};

// Dithered once: the printed dots and the stored preview are the same image. A failure of
// the dithering is the failure of both.
LabelOutputs make_label_outputs(Outcome<raster::BitImage>& label_image_1bit, Outcome<ProgramFrame>& frame,
                                raster::RowWorkers* workers) {
  LabelOutputs outputs;
  run_together(workers,
               {
                   [&] {
                     outputs.program.make([&] {
                       const PrinterBitmap bitmap = img_to_printer_bitmap(label_image_1bit.get());
                       return tspl_program(frame.get().header, bitmap, frame.get().tail);
                     });
                   },
                   [&] {
                     outputs.preview_png.make([&] { return raster::encode_png(label_image_1bit.get(), workers); });
                   },
               });
  return outputs;
}

// `design_read` is called once the print no longer reads `data`.
void print_parsed_design(
    const JsonValue& data, const PrintSettings& settings, const std::function<void()>& design_read = [] {}) {
  check_design_can_be_kept(data, request_values(data));
  const std::int64_t estimated_bytes = estimated_print_bytes(data);
  const LargeRequestInProgress printing(estimated_bytes);
  RequestMemory memory(printing.admitted(), estimated_bytes, machine_memory_bytes());
  const RenderContext context{settings.workers, &memory, settings.chinese_font};
  // The history record's text does not depend on the label, so it is made while the
  // label renders.
  Outcome<raster::GreyImage> label_image;
  Outcome<TaskMetadata> metadata;
  run_together(context.workers, {
                                    [&] { label_image.make([&] { return render_label(data, context); }); },
                                    [&] {
                                      // Anything else fails the render before the record is needed.
                                      if (data.IsObject())
                                        metadata.make([&] { return TaskMetadata(request_values(data)); });
                                    },
                                });
  // The text around the program's rows is the last the print needs of the design.
  Outcome<ProgramFrame> frame;
  if (data.IsObject()) {
    frame.make([&] {
      const TaskValues values = request_values(data);
      return tspl_frame(values.label_width_mm, values.label_height_mm, values.copies);
    });
  }
  design_read();
  // The copies of the label's size are made one after the other, and each let go once it
  // is no longer needed, so that the label is held with one other at a time (the PNG, as
  // its pieces are joined, with both): the diagnostic image is written before the label
  // is dithered, and the label is gone before the program and the preview are made from
  // its dots. The admission books three bytes a dot for that.
  raster::GreyImage label = std::move(label_image.get());
  save_diagnostic_png(raster::encode_png(label, context.workers), settings.upload_folder, settings.clock);
  Outcome<raster::BitImage> label_image_1bit;
  label_image_1bit.make([&] { return raster::floyd_steinberg(label); });
  label = {};
  LabelOutputs outputs = make_label_outputs(label_image_1bit, frame, context.workers);
  label_image_1bit = {};

  // The pieces were made side by side, but they are used, and their failures reported, in
  // the order of making them one after another: the printer program before the preview and
  // the record.
  std::string full_tspl_cmd = std::move(outputs.program.get());
  const std::string& preview_png = outputs.preview_png.get();
  const TaskMetadata& task = metadata.get();
  print_queue::check_printer_device(settings.printer_device);
  print_queue::QueueRoom room = settings.queue->reserve(full_tspl_cmd.size());
  const std::string task_id =
      write_history_task_png(preview_png, task, settings.history_folder, settings.clock, context.workers);

  log::info("WYSIWYG print task added to queue.");
  settings.queue->put(print_queue::PrintJob{std::move(full_tspl_cmd),
                                            std::string(print_queue::WYSIWYG_PRINT),
                                            {},
                                            settings.history_folder + "/" + task_id},
                      std::move(room));
}

void print_design(const DesignReader& read_design, const PrintSettings& settings) {
  ParsedDesign design = read_design();
  print_parsed_design(design.data(), settings, [&] { design.let_go(); });
}

StatusReply failure_reply(std::string message) { return {STATUS_ERROR, std::move(message), 500}; }

// Every failure becomes the reply of its kind; nothing propagates.
template <typename Print>
StatusReply answer(Print print) {
  // A value_error is also a std::exception, so its own reply must be chosen first.
  try {
    print();
  } catch (const value_error& failure) {
    log::error_with_failure(std::string("Error processing WYSIWYG print request (Font Error): ") + failure.what(),
                            failure);
    return failure_reply(std::string("Server internal error: Font error - ") + failure.what());
  } catch (const std::exception& failure) {
    log::error_with_failure(std::string("Error processing WYSIWYG print request (Internal Error): ") + failure.what(),
                            failure);
    return failure_reply(std::string("Server internal error: ") + failure.what());
  } catch (...) {
    const std::runtime_error failure("a failure of unknown type");
    log::error_with_failure(std::string("Error processing WYSIWYG print request (Internal Error): ") + failure.what(),
                            failure);
    return failure_reply(std::string("Server internal error: ") + failure.what());
  }
  return {STATUS_SUCCESS, SUCCESS_MESSAGE, 200};
}

}  // namespace

StatusReply print_label_wysiwyg(const DesignReader& read_design, const PrintSettings& settings) {
  return answer([&] { print_design(read_design, settings); });
}

StatusReply print_label_wysiwyg(const JsonValue& data, const PrintSettings& settings) {
  return answer([&] { print_parsed_design(data, settings); });
}

}  // namespace labeld::renderer
