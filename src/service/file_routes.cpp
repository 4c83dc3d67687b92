/*
 * Turns a request's path variables into a file below one folder and answers with it, or with 404.
 * Each handler first rejects names that could step out of a folder or span several entries, then
 * builds the path. answer_if_inside then sends it only when it is a regular file whose resolved
 * path still lies strictly below the resolved root.
 */
#include "service/file_routes.hpp"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "http/error_page.hpp"
#include "http/file_answer.hpp"

namespace labeld::service {

namespace fs = std::filesystem;

namespace {

// Whether `inner`, once every link on its way is resolved, still lies below `folder`.
// Links inside a folder are fine; one that leads out of it is as good as absent.
bool stays_inside(const fs::path& folder, const fs::path& inner) {
  std::error_code ec;
  const fs::path real_folder = fs::canonical(folder, ec);
  if (ec) return false;
  const fs::path real_inner = fs::canonical(inner, ec);
  if (ec) return false;
  // Compares the resolved paths element by element: /srv/static against /srv/static/css/a.css runs
  // out of folder elements first with the inner path longer, so it is inside; the folder itself,
  // or /srv/staticx, is not.
  const auto [folder_end, inner_end] = std::ranges::mismatch(real_folder, real_inner);
  return folder_end == real_folder.end() && inner_end != real_inner.end();
}

bool is_file(const fs::path& path) {
  std::error_code ec;
  return fs::is_regular_file(path, ec);
}

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// The file answer for `file` when it is a regular file inside `root`; 404 otherwise.
http::Response answer_if_inside(const http::Request& request, const fs::path& root, const fs::path& file) {
  // Both checks follow links, so a link to a regular file outside root also gives 404, and any
  // filesystem error counts as absent.
  if (!is_file(file) || !stays_inside(root, file)) return http::error_page(404);
  return http::file_answer(request, file.string());
}

}  // namespace

bool is_entry_name(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('\0') == std::string_view::npos &&
         name.find('/') == std::string_view::npos;
}

http::Response static_file(const http::Request& request, const fs::path& static_folder, std::string_view filename) {
  fs::path file = static_folder;
  std::size_t start = 0;
  while (true) {
    const std::size_t slash = filename.find('/', start);
    // Splits at each slash: "css/a.css" gives "css" then "a.css"; the empty piece from "a//b" or a
    // trailing slash fails is_entry_name and answers 404.
    const std::string_view name = filename.substr(start, slash == std::string_view::npos ? slash : slash - start);
    if (!is_entry_name(name)) return http::error_page(404);
    file /= name;
    if (slash == std::string_view::npos) break;
    start = slash + 1;
  }
  return answer_if_inside(request, static_folder, file);
}

http::Response static_history_file(const http::Request& request, const fs::path& history_folder,
                                   std::string_view task_id, std::string_view filename) {
  if (!is_entry_name(task_id) || !is_entry_name(filename)) return http::error_page(404);
  const fs::path task_folder = history_folder / task_id;
  if (!is_folder(task_folder)) return http::error_page(404);
  return answer_if_inside(request, history_folder, task_folder / filename);
}

http::Response static_uploads_file(const http::Request& request, const fs::path& upload_folder,
                                   std::string_view filename) {
  if (!is_entry_name(filename)) return http::error_page(404);
  return answer_if_inside(request, upload_folder, upload_folder / filename);
}

}  // namespace labeld::service
