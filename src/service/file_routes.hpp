#pragma once
// The routes that send single files: the static folder, history task files and uploads.
// Each serves only what lies inside its own folder; every other name answers 404.

#include <filesystem>
#include <string_view>

#include "http/message.hpp"

namespace labeld::service {

// Whether a path variable can name an entry of a folder: not empty, "." or "..", and
// without NUL or "/".
bool is_entry_name(std::string_view name);

// Handler of "/static/<path:filename>" (endpoint "static"): a regular file below
// `static_folder`, at any depth.
http::Response static_file(const http::Request& request, const std::filesystem::path& static_folder,
                           std::string_view filename);

// Handler of "/static/history/<task_id>/<filename>": a regular file directly inside the
// task folder `task_id`, which lies directly inside `history_folder`.
http::Response static_history_file(const http::Request& request, const std::filesystem::path& history_folder,
                                   std::string_view task_id, std::string_view filename);

// Handler of "/static/uploads/<filename>": a regular file directly inside `upload_folder`.
http::Response static_uploads_file(const http::Request& request, const std::filesystem::path& upload_folder,
                                   std::string_view filename);

}  // namespace labeld::service
