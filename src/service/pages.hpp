#pragma once
// The designer page and the history page.

#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include "core/json.hpp"
#include "http/message.hpp"
#include "service/page_templates.hpp"

namespace labeld::service {

// Builds the path of a route from its endpoint name and variables (the router's url_for).
using UrlFor = std::function<std::string(std::string_view endpoint, const http::PathParams& values)>;

// One task of the history page.
struct HistoryEntry {
  std::string base;                  // the task folder's name as listed
  std::optional<std::string> image;  // the URL of its picture, when it has one
  JsonDocument meta;                 // its "metadata.json" as stored
};

// Hands each task folder with a record in `history_folder` to `visit`, names in descending
// code-point order. Throws on any unreadable or malformed record: the page shows all or nothing.
void visit_history(const std::filesystem::path& history_folder, const UrlFor& url_for,
                   const std::function<void(HistoryEntry&&)>& visit);

// "index.html" rendered with no values.
http::Response index_page(const PageTemplates& templates);

// "history.html" rendered with `entries`.
http::Response history_page(const PageTemplates& templates, const std::filesystem::path& history_folder,
                            const UrlFor& url_for);

}  // namespace labeld::service
