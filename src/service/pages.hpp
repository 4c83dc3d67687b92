#pragma once
// The designer page and the history page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "http/message.hpp"
#include "service/page_templates.hpp"
#include "service/task_summary.hpp"

namespace labeld::service {

// Builds the path of a route from its endpoint name and variables (the router's url_for).
using UrlFor = std::function<std::string(std::string_view endpoint, const http::PathParams& values)>;

// One task of the history page.
struct HistoryEntry {
  std::string base;                  // the task folder's name as listed
  std::optional<std::string> image;  // the URL of its picture, when it has one
  TaskSummary summary;               // what the page shows of its "metadata.json"
  // Why its last job failed at the printer; none when it printed or has not run yet.
  std::optional<std::string> print_failure;
};

// Hands each task folder with a record in `history_folder` to `visit`, newest first: by the
// time in the name, then by the print's number within that second ("_10" after "_9");
// names of another form by descending code point. A task whose record cannot be read, is
// damaged or names no usable picture is left out with a WARNING naming it and why. Throws
// when the folder itself cannot be listed.
void visit_history(const std::filesystem::path& history_folder, const UrlFor& url_for,
                   const std::function<void(HistoryEntry&&)>& visit);

// "index.html" rendered with no values.
http::Response index_page(const PageTemplates& templates);

// "history.html" rendered with `entries`.
http::Response history_page(const PageTemplates& templates, const std::filesystem::path& history_folder,
                            const UrlFor& url_for);

}  // namespace labeld::service
