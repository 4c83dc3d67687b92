#include "renderer/history_record.hpp"

#include <cerrno>
#include <ctime>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/file_write.hpp"
#include "core/json_writer.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "renderer/render_pool.hpp"

namespace labeld::renderer {
namespace {

// More prints than this within one second means something is wrong with the clock or the
// folder, not that the names ran out.
constexpr int MAX_NAME_ATTEMPTS = 1000;

// The first candidate is the bare timestamp; later ones get "_2", "_3", ...
std::string with_suffix(const std::string& timestamp, int attempt) {
  return attempt == 1 ? timestamp : timestamp + "_" + integer_text(attempt);
}

JsonValue copy_of(const JsonValue& value, JsonDocument::AllocatorType& allocator) {
  return JsonValue(value, allocator);
}

// The record's members in their order, the six request values given by `value_of`.
template <typename ValueOf>
JsonDocument record_of(const TaskValues& values, ValueOf value_of) {
  JsonDocument meta_data(rapidjson::kObjectType);
  auto& allocator = meta_data.GetAllocator();
  meta_data.AddMember("timestamp", "", allocator);
  meta_data.AddMember("job_type", "wysiwyg_print", allocator);
  meta_data.AddMember("label_width_mm", value_of(values.label_width_mm, allocator), allocator);
  meta_data.AddMember("label_height_mm", value_of(values.label_height_mm, allocator), allocator);
  meta_data.AddMember("canvas_width_front", value_of(values.canvas_width_front, allocator), allocator);
  meta_data.AddMember("canvas_height_front", value_of(values.canvas_height_front, allocator), allocator);
  meta_data.AddMember("elements", value_of(values.elements, allocator), allocator);
  meta_data.AddMember("copies", value_of(values.copies, allocator), allocator);
  JsonValue pages(rapidjson::kArrayType);
  pages.PushBack("", allocator);
  meta_data.AddMember("pages", pages, allocator);
  return meta_data;
}

// A timestamp with the longest suffix a name can get, and the page it names:
// "wysiwyg_{timestamp}/label_preview__{timestamp}.png".
constexpr std::size_t LONGEST_TIMESTAMP = 15 + 5;
constexpr std::size_t LONGEST_PAGE = 8 + LONGEST_TIMESTAMP + 16 + LONGEST_TIMESTAMP + 4;

}  // namespace

std::string format_timestamp(std::chrono::system_clock::time_point time) {
  const std::time_t seconds = std::chrono::system_clock::to_time_t(time);
  std::tm local{};
  if (::localtime_r(&seconds, &local) == nullptr) throw std::runtime_error("cannot convert the clock to local time");
  char text[32];
  const std::size_t length = std::strftime(text, sizeof text, "%Y%m%d_%H%M%S", &local);
  if (length == 0) throw std::runtime_error("cannot format the local time");
  return std::string(text, length);
}

std::size_t TaskMetadata::largest_size(const TaskValues& values) {
  // The skeleton holds null for each request value; each is counted where it stands, one
  // level in, in place of its "null".
  const std::string skeleton = write_json_indented(
      record_of(values, [](const JsonValue&, JsonDocument::AllocatorType&) { return JsonValue(); }));
  std::size_t size = skeleton.size() + LONGEST_TIMESTAMP + LONGEST_PAGE;
  for (const JsonValue* value : {&values.label_width_mm, &values.label_height_mm, &values.canvas_width_front,
                                 &values.canvas_height_front, &values.elements, &values.copies}) {
    size += indented_json_size(*value, 1) - std::string_view("null").size();
  }
  return size;
}

TaskMetadata::TaskMetadata(const TaskValues& values) {
  text_ = write_json_indented(record_of(values, copy_of));
  // The timestamp is the first member and the page the last item: their empty texts are
  // the first and the last "" of the record.
  timestamp_at_ = text_.find("\"\"") + 1;
  page_at_ = text_.rfind("\"\"") + 1;
}

std::string TaskMetadata::text(const std::string& timestamp, const std::string& page) const {
  // Each value written as a JSON text, without its quotes, which the record holds.
  const auto inner = [](const std::string& value) {
    const std::string quoted = write_json_indented(JsonValue(rapidjson::StringRef(value.data(), value.size())));
    return quoted.substr(1, quoted.size() - 2);
  };
  const std::string timestamp_text = inner(timestamp);
  const std::string page_text = inner(page);
  std::string text;
  text.reserve(text_.size() + timestamp_text.size() + page_text.size());
  text.append(text_, 0, timestamp_at_).append(timestamp_text);
  text.append(text_, timestamp_at_, page_at_ - timestamp_at_).append(page_text);
  text.append(text_, page_at_);
  return text;
}

std::string save_diagnostic_png(const std::string& png, const std::string& upload_folder, const Clock& clock) {
  const std::string stamp = format_timestamp(clock());
  for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS; ++attempt) {
    const std::string diagnostic_img_path = upload_folder + "/debug_rendered__" + with_suffix(stamp, attempt) + ".png";
    // O_EXCL claims the name, so a concurrent print never writes into this file.
    FileDescriptor file(::open(diagnostic_img_path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644));
    if (file.get() < 0) {
      if (errno == EEXIST) continue;
      throw errno_failure("cannot create", diagnostic_img_path);
    }
    try {
      write_and_close(file, png, diagnostic_img_path, false);
    } catch (...) {
      ::unlink(diagnostic_img_path.c_str());
      throw;
    }
    log::info("Diagnostic: Rendered label image saved to " + diagnostic_img_path);
    return diagnostic_img_path;
  }
  throw std::runtime_error("no free name for the diagnostic image of " + stamp + " in " + upload_folder);
}

std::string write_history_task_png(const std::string& preview_png, const TaskMetadata& metadata,
                                   const std::string& history_folder, const Clock& clock, raster::RowWorkers* workers) {
  const std::string clock_reading = format_timestamp(clock());
  std::filesystem::create_directories(history_folder);

  std::string timestamp;
  std::string task_id;
  std::string task_dir;
  for (int attempt = 1; attempt <= MAX_NAME_ATTEMPTS && task_dir.empty(); ++attempt) {
    const std::string candidate = with_suffix(clock_reading, attempt);
    const std::string candidate_dir = history_folder + "/wysiwyg_" + candidate;
    // mkdir is atomic: exactly one of two concurrent prints gets each name.
    if (::mkdir(candidate_dir.c_str(), 0755) == 0) {
      timestamp = candidate;
      task_id = "wysiwyg_" + candidate;
      task_dir = candidate_dir;
    } else if (errno != EEXIST) {
      throw errno_failure("cannot create the task folder", candidate_dir);
    }
  }
  if (task_dir.empty()) {
    throw std::runtime_error("no free task folder name for " + clock_reading + " in " + history_folder);
  }

  const std::string preview_name = "label_preview__" + timestamp + ".png";
  const std::string history_img_path_1bit = task_dir + "/" + preview_name;
  const std::string meta_file_path = task_dir + "/metadata.json";
  try {
    // Both files are written and synced side by side, so the two waits for the disk
    // overlap; the record goes into place only after the preview, so no record names a
    // missing one.
    run_together(workers, {
                              [&] { write_synced_partial(history_img_path_1bit, preview_png); },
                              [&] {
                                write_synced_partial(meta_file_path,
                                                     metadata.text(timestamp, task_id + "/" + preview_name));
                              },
                          });
    move_partial_into_place(history_img_path_1bit);
    log::info("History: 1-bit preview image saved to " + history_img_path_1bit);
    move_partial_into_place(meta_file_path);
  } catch (...) {
    // The folder is this request's own (mkdir claimed it). Half a task is no task: the
    // history page skips it, re-print cannot use it, and on a full disk every failed print
    // would leave one more.
    for (const std::string& path : {history_img_path_1bit, meta_file_path}) {
      ::unlink(path.c_str());
      ::unlink(partial_name(path).c_str());
    }
    ::rmdir(task_dir.c_str());
    throw;
  }
  return task_id;
}

void remove_partial_files(const std::string& history_folder) {
  namespace fs = std::filesystem;
  // Links are judged as links: one may lead to files that are not the service's own.
  const auto is_a = [](const fs::directory_entry& entry, fs::file_type type) {
    std::error_code ignored;
    return entry.symlink_status(ignored).type() == type;
  };
  std::error_code error;
  for (fs::directory_iterator tasks(history_folder, error), end; !error && tasks != end; tasks.increment(error)) {
    if (!is_a(*tasks, fs::file_type::directory)) continue;
    std::error_code inner;
    for (fs::directory_iterator files(tasks->path(), inner); !inner && files != end; files.increment(inner)) {
      if (files->path().extension() == PARTIAL_SUFFIX && is_a(*files, fs::file_type::regular)) {
        std::error_code ignored;
        fs::remove(files->path(), ignored);
      }
    }
  }
}

}  // namespace labeld::renderer
