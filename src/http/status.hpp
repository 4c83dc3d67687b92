#pragma once
// Status codes and their standard names.

#include <string>
#include <string_view>

namespace labeld::http {

// The standard name of a status code in title case ("Not Found"); "Unknown" for a code
// without one.
std::string_view status_name(int status);

// "HTTP/1.1 404 NOT FOUND": browsers ignore the phrase, but our clients and logs are
// used to reading it in capitals.
std::string status_line(int status);

// Statuses whose answers never carry a body (1xx, 204, 304).
bool status_forbids_body(int status);

}  // namespace labeld::http
