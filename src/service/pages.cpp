#include "service/pages.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <system_error>
#include <vector>

#include "core/text_form.hpp"
#include "core/utf8.hpp"
#include "renderer/render_memory.hpp"
#include "service/json_truth.hpp"
#include "service/task_record.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;

constexpr const char* HTML_TYPE = "text/html; charset=utf-8";

std::string base_name(std::string_view path) {
  const auto slash = path.rfind('/');
  return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

bool equals_text(const JsonValue* value, std::string_view text) {
  return value != nullptr && value->IsString() &&
         std::string_view(value->GetString(), value->GetStringLength()) == text;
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
  if (equals_text(job_type, "wysiwyg_print")) {
    const JsonValue* pages = find_member(meta, "pages");
    if (pages != nullptr && json_truthy(*pages)) {
      if (!is_valid_utf8(task_id)) throw std::runtime_error("the task folder name is not UTF-8");
      return url_for("static_history_file", {{"task_id", task_id}, {"filename", base_name(first_page(*pages))}});
    }
  } else if (equals_text(job_type, "default_image_print")) {
    const JsonValue* image_path = find_member(meta, "image_path");
    if (image_path != nullptr && json_truthy(*image_path)) {
      return url_for("static_uploads_file", {{"filename", base_name(as_text(*image_path, "image_path"))}});
    }
  }
  return std::nullopt;
}

// Template values: texts as they are, numbers in their text form, lists and objects nested.
mstch::node to_template_value(const JsonValue& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType: return nullptr;
    case rapidjson::kFalseType: return false;
    case rapidjson::kTrueType: return true;
    case rapidjson::kStringType: return std::string(value.GetString(), value.GetStringLength());
    case rapidjson::kNumberType: return text_form(value);
    case rapidjson::kArrayType: {
      mstch::array items;
      items.reserve(value.Size());
      for (const auto& item : value.GetArray()) items.push_back(to_template_value(item));
      return items;
    }
    case rapidjson::kObjectType: {
      mstch::map members;
      for (const auto& member : value.GetObject()) {
        members.emplace(std::string(member.name.GetString(), member.name.GetStringLength()),
                        to_template_value(member.value));
      }
      return members;
    }
  }
  return nullptr;
}

// The pages load only their own scripts and styles; pictures may also be data or blob URLs
// (the designer previews dropped files before sending them).
constexpr const char* CONTENT_SECURITY_POLICY =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
    "object-src 'none'; base-uri 'none'; frame-ancestors 'none'";

// What the history template shows besides the task itself: its element count and whether
// it can be printed again.
void add_display_values(mstch::map& item, const JsonValue& meta) {
  const JsonValue* elements = find_member(meta, "elements");
  item.emplace("element_count", elements != nullptr && elements->IsArray()
                                    ? mstch::node(std::to_string(elements->Size()))
                                    : mstch::node(nullptr));
  const JsonValue* job_type = find_member(meta, "job_type");
  item.emplace("can_reprint", equals_text(job_type, "wysiwyg_print"));
}

// The record as the page sees it: every member, except that the pictures embedded in its
// elements stay out. The page never shows them, and holding every task's pictures at once
// would make each request's memory grow with the whole history.
mstch::node template_meta(const JsonValue& meta) {
  mstch::map members;
  for (const auto& member : meta.GetObject()) {
    const std::string key(member.name.GetString(), member.name.GetStringLength());
    if (key != "elements" || !member.value.IsArray()) {
      members.emplace(key, to_template_value(member.value));
      continue;
    }
    mstch::array elements;
    for (const auto& element : member.value.GetArray()) {
      if (!element.IsObject()) {
        elements.push_back(to_template_value(element));
        continue;
      }
      mstch::map fields;
      for (const auto& field : element.GetObject()) {
        const std::string name(field.name.GetString(), field.name.GetStringLength());
        if (name != "src") fields.emplace(name, to_template_value(field.value));
      }
      elements.push_back(std::move(fields));
    }
    members.emplace(key, std::move(elements));
  }
  return members;
}

http::Response html_page(std::string page) {
  http::Response response;
  response.headers = {{"Content-Type", HTML_TYPE}, {"Content-Security-Policy", CONTENT_SECURITY_POLICY}};
  response.body = std::move(page);
  return response;
}

}  // namespace

void visit_history(const fs::path& history_folder, const UrlFor& url_for,
                   const std::function<void(HistoryEntry&&)>& visit) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(history_folder)) names.push_back(entry.path().filename().string());
  // Byte order of UTF-8 is code-point order; a name that begins a longer one comes after it.
  std::sort(names.begin(), names.end(), std::greater<>());

  for (const std::string& task_id : names) {
    // A name that cannot be looked up (a loop of links, a path too long for the system) is
    // no task folder either.
    std::error_code unreachable;
    const fs::path task_dir = history_folder / task_id;
    if (!fs::is_directory(task_dir, unreachable)) continue;
    const fs::path meta_path = task_dir / TASK_RECORD_NAME;
    if (!fs::exists(meta_path, unreachable)) continue;
    JsonDocument meta = read_task_record(meta_path);
    std::optional<std::string> image = image_url(task_id, meta, url_for);
    visit(HistoryEntry{task_id, std::move(image), std::move(meta)});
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
  // A long history makes a page of many megabytes, and each record read is as large as the
  // design it holds, pictures included.
  const renderer::LargeRequestInProgress large_page(estimated_page_bytes(history_folder));
  // Each record becomes its template values as soon as it is read, and its parsed form is
  // dropped at once, so a request holds one record at a time besides what the page shows.
  mstch::array entries;
  visit_history(history_folder, url_for, [&](HistoryEntry&& entry) {
    mstch::map item{{"base", entry.base},
                    {"meta", template_meta(entry.meta)},
                    {"reprint_url", url_for("reprint_task", {{"task_id", entry.base}})}};
    item.emplace("image", entry.image ? mstch::node(*entry.image) : mstch::node(nullptr));
    add_display_values(item, entry.meta);
    entries.push_back(std::move(item));
  });
  return html_page(templates.render("history.html", mstch::map{{"entries", std::move(entries)}}));
}

}  // namespace labeld::service
