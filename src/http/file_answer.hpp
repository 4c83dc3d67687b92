#pragma once
// How one file goes to the browser: type, caching validators, conditional and range
// requests, and the body read from disk while it is sent.

#include <string>

#include "http/message.hpp"

namespace labeld::http {

// The answer for the regular file at `path` (the full path the route composed: its
// Adler-32 goes into the ETag, so the same file reached by another path gets another
// tag). Gives 200, 206, 304, 412 or 416. Throws labeld::io_error when the file cannot be
// examined or opened for reading; the caller has already ruled out every other kind of
// entry.
Response file_answer(const Request& request, const std::string& path);

// `inline; filename=...` for a file's base name, with a filename* in UTF-8 for a name
// that plain ASCII header text cannot carry.
std::string inline_disposition(std::string_view base_name);

}  // namespace labeld::http
