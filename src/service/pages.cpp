#include "service/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <exception>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/text_form.hpp"
#include "core/utf8.hpp"
#include "log/log.hpp"
#include "print_queue/job_outcome.hpp"
#include "print_queue/printer_queue.hpp"
#include "renderer/render_memory.hpp"
#include "service/file_bytes.hpp"
#include "service/task_record.hpp"
#include "service/task_summary.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;

constexpr const char* HTML_TYPE = "text/html; charset=utf-8";

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A task's place in the history: the time its name carries, then its number within that
// second, for which a print's folder gets "_2", "_3", ... after the first. Names sorted as
// text would put "_10" before "_2". Other names keep their place by code point (byte order
// of UTF-8), a name that begins a longer one after it.
struct TaskPlace {
  std::string_view stem;
  std::uint64_t number = 0;  // 1 for the first print of its second; 0 for other names
};

TaskPlace place_of(std::string_view name) {
  constexpr std::string_view PREFIX = "wysiwyg_";
  constexpr std::size_t STAMP_LENGTH = 15;  // 20240315_143005
  const auto all_digits = [](std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
  };
  const std::size_t stem_length = PREFIX.size() + STAMP_LENGTH;
  if (!name.starts_with(PREFIX) || name.size() < stem_length) return {name};
  const std::string_view stamp = name.substr(PREFIX.size(), STAMP_LENGTH);
  if (!all_digits(stamp.substr(0, 8)) || stamp[8] != '_' || !all_digits(stamp.substr(9))) return {name};
  if (name.size() == stem_length) return {name, 1};
  const std::string_view suffix = name.substr(stem_length);
  // Up to 18 digits, so the number fits; a first digit 0 is no number a print gives.
  if (suffix.size() < 2 || suffix.size() > 19 || suffix[0] != '_' || suffix[1] == '0' ||
      !all_digits(suffix.substr(1))) {
    return {name};
  }
  std::uint64_t number = 0;
  for (const char c : suffix.substr(1)) number = number * 10 + static_cast<std::uint64_t>(c - '0');
  return {name.substr(0, stem_length), number};
}

bool newest_first(const std::string& a, const std::string& b) {
  const TaskPlace place_a = place_of(a);
  const TaskPlace place_b = place_of(b);
  if (place_a.stem != place_b.stem) return place_a.stem > place_b.stem;
  return place_a.number > place_b.number;
}

std::string as_text(const JsonValue& value, const char* what) {
  if (!value.IsString()) throw std::runtime_error(std::string(what) + " is not a text");
  return {value.GetString(), value.GetStringLength()};
}

// The first entry of `pages`: of a list its first item, of a text its first character.
std::string first_page(const JsonValue& pages) {
  if (pages.IsArray()) return as_text(pages[0], "the first entry of pages");
  const std::string text = as_text(pages, "pages");
  return text.substr(0, decode_utf8_char(text).length);
}

std::optional<std::string> image_url(const std::string& task_id, const JsonValue& meta, const UrlFor& url_for) {
  const JsonValue* job_type = find_member(meta, "job_type");
  if (equals_text(job_type, print_queue::WYSIWYG_PRINT)) {
    const JsonValue* pages = find_member(meta, "pages");
    if (pages != nullptr && json_truthy(*pages)) {
      if (!is_valid_utf8(task_id)) throw std::runtime_error("the task folder name is not UTF-8");
      return url_for("static_history_file", {{"task_id", task_id}, {"filename", base_name(first_page(*pages))}});
    }
  } else if (equals_text(job_type, print_queue::DEFAULT_IMAGE_PRINT)) {
    const JsonValue* image_path = find_member(meta, "image_path");
    if (image_path != nullptr && json_truthy(*image_path)) {
      return url_for("static_uploads_file", {{"filename", base_name(as_text(*image_path, "image_path"))}});
    }
  }
  return std::nullopt;
}

// Template values of the record's scalars: texts as they are, numbers in their text form.
// Lists and objects are not shown.
std::optional<mstch::node> to_template_value(const JsonValue& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      return mstch::node(nullptr);
    case rapidjson::kFalseType:
      return mstch::node(false);
    case rapidjson::kTrueType:
      return mstch::node(true);
    case rapidjson::kStringType:
      return mstch::node(std::string(value.GetString(), value.GetStringLength()));
    case rapidjson::kNumberType:
      return mstch::node(text_form(value));
    case rapidjson::kArrayType:
    case rapidjson::kObjectType:
      return std::nullopt;
  }
  return std::nullopt;
}

// The pages load only their own scripts and styles; pictures may also be data or blob URLs
// (the designer previews dropped files before sending them).
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// What the history template shows of a task's record: its time, label size and copies
// (a count only when it is a number), the number of its elements, and whether it can be
// printed again.
mstch::map template_values(const TaskSummary& summary) {
  mstch::map meta;
  for (const char* key : {"timestamp", "label_width_mm", "label_height_mm", "copies"}) {
    const JsonValue* value = find_member(summary.shown, key);
    if (value == nullptr || (std::string_view(key) == "copies" && !value->IsNumber())) continue;
    if (auto node = to_template_value(*value)) meta.emplace(key, std::move(*node));
  }
  mstch::map item{{"meta", std::move(meta)}};
  item.emplace("element_count",
               summary.element_count ? mstch::node(std::to_string(*summary.element_count)) : mstch::node(nullptr));
  item.emplace("can_reprint", equals_text(find_member(summary.shown, "job_type"), print_queue::WYSIWYG_PRINT));
  return item;
}

http::Response html_page(std::string page) {
  http::Response response;
  response.headers = {{"Content-Type", HTML_TYPE}, {"Content-Security-Policy", CONTENT_SECURITY_POLICY}};
  response.body = std::move(page);
  return response;
}

// Why the task's last job failed at the printer, when it did. An outcome that cannot be read
// shows nothing: the task itself is whole.
std::optional<std::string> print_failure(const std::string& task_id, const fs::path& task_dir) {
  constexpr std::size_t MAX_OUTCOME_BYTES = 64 * 1024;
  const fs::path path = task_dir / print_queue::JOB_OUTCOME_NAME;
  std::error_code unreachable;
  if (!fs::exists(path, unreachable)) return std::nullopt;
  try {
    const std::optional<JsonDocument> outcome = parse_json(read_file_bytes(path, MAX_OUTCOME_BYTES));
    if (!outcome) throw std::runtime_error(path.string() + " is not JSON");
    if (!equals_text(find_member(*outcome, "outcome"), print_queue::OUTCOME_FAILED)) return std::nullopt;
    const JsonValue* reason = find_member(*outcome, "reason");
    return reason != nullptr && reason->IsString() ? std::string(reason->GetString(), reason->GetStringLength())
                                                   : std::string();
  } catch (const std::exception& failure) {
    log::warning("History: the print outcome of task " + task_id + " cannot be read: " + failure.what());
    return std::nullopt;
  }
}

}  // namespace

void visit_history(const fs::path& history_folder, const UrlFor& url_for,
                   const std::function<void(HistoryEntry&&)>& visit) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(history_folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end(), newest_first);

  for (const std::string& task_id : names) {
    // A name that cannot be looked up (a loop of links, a path too long for the system) is
    // no task folder either.
    std::error_code unreachable;
    const fs::path task_dir = history_folder / task_id;
    if (!fs::is_directory(task_dir, unreachable)) continue;
    const fs::path meta_path = task_dir / TASK_RECORD_NAME;
    if (!fs::exists(meta_path, unreachable)) continue;
    // One damaged record must not hide every other print: its task is left out, and the
    // log says which and why.
    std::optional<HistoryEntry> entry;
    try {
      TaskSummary summary = read_task_summary(meta_path);
      std::optional<std::string> image = image_url(task_id, summary.shown, url_for);
      entry.emplace(HistoryEntry{task_id, std::move(image), std::move(summary), print_failure(task_id, task_dir)});
    } catch (const std::exception& failure) {
      log::warning("History: task " + task_id + " is left out of the page: " + failure.what());
      continue;
    }
    visit(std::move(*entry));
  }
}

http::Response index_page(const PageTemplates& templates) {
  return html_page(templates.render("index.html", mstch::map{}));
}

namespace {

// The page's values and text come to about ten kilobytes a task, besides the one record
// being read at a time.
constexpr std::int64_t PAGE_BASE_BYTES = std::int64_t{4} << 20;
constexpr std::int64_t PAGE_BYTES_PER_TASK = 12 * 1024;

std::int64_t estimated_page_bytes(const fs::path& history_folder) {
  std::int64_t tasks = 0;
  std::error_code error;
  for (fs::directory_iterator entry(history_folder, error), end; !error && entry != end; entry.increment(error)) {
    ++tasks;
  }
  return PAGE_BASE_BYTES + tasks * PAGE_BYTES_PER_TASK;
}

}  // namespace

http::Response history_page(const PageTemplates& templates, const fs::path& history_folder, const UrlFor& url_for) {
  // A long history makes a page of many megabytes.
  const renderer::LargeRequestInProgress large_page(estimated_page_bytes(history_folder));
  // Of each record only what the page shows is read, so a request holds no more than that
  // whatever the records hold.
  mstch::array entries;
  visit_history(history_folder, url_for, [&](HistoryEntry&& entry) {
    mstch::map item = template_values(entry.summary);
    item.emplace("base", entry.base);
    item.emplace("reprint_url", url_for("reprint_task", {{"task_id", entry.base}}));
    item.emplace("image", entry.image ? mstch::node(*entry.image) : mstch::node(nullptr));
    item.emplace("print_failure", entry.print_failure ? mstch::node(mstch::map{{"reason", *entry.print_failure}})
                                                      : mstch::node(nullptr));
    entries.push_back(std::move(item));
  });
  return html_page(templates.render("history.html", mstch::map{{"entries", std::move(entries)}}));
}

}  // namespace labeld::service
