/*
 * Turns status codes into the names and status lines that answers carry, using a fixed table of
 * the standard codes and their title-case names. status_line builds on status_name, so a code
 * missing from the table still gets a line, with "UNKNOWN" as its phrase.
 */
#include "http/status.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace labeld::http {

namespace {

// The count of 41 must match the entries listed. The lookup is linear, so the order does not
// matter; with a duplicate code the first entry would win.
constexpr std::array<std::pair<int, std::string_view>, 41> STATUS_NAMES{{
    {100, "Continue"},
    {101, "Switching Protocols"},
    {200, "OK"},
    {201, "Created"},
    {202, "Accepted"},
    {203, "Non-Authoritative Information"},
    {204, "No Content"},
    {205, "Reset Content"},
    {206, "Partial Content"},
    {300, "Multiple Choices"},
    {301, "Moved Permanently"},
    {302, "Found"},
    {303, "See Other"},
    {304, "Not Modified"},
    {307, "Temporary Redirect"},
    {308, "Permanent Redirect"},
    {400, "Bad Request"},
    {401, "Unauthorized"},
    {403, "Forbidden"},
    {404, "Not Found"},
    {405, "Method Not Allowed"},
    {406, "Not Acceptable"},
    {408, "Request Timeout"},
    {409, "Conflict"},
    {410, "Gone"},
    {411, "Length Required"},
    {412, "Precondition Failed"},
    {413, "Content Too Large"},
    {414, "URI Too Long"},
    {415, "Unsupported Media Type"},
    {416, "Range Not Satisfiable"},
    {417, "Expectation Failed"},
    {422, "Unprocessable Content"},
    {429, "Too Many Requests"},
    {431, "Request Header Fields Too Large"},
    {500, "Internal Server Error"},
    {501, "Not Implemented"},
    {502, "Bad Gateway"},
    {503, "Service Unavailable"},
    {504, "Gateway Timeout"},
    {505, "HTTP Version Not Supported"},
}};

}  // namespace

std::string_view status_name(int status) {
  // Finds the pair whose first member equals `status`; e.g. 404 gives "Not Found".
  const auto* found = std::ranges::find(STATUS_NAMES, status, &std::pair<int, std::string_view>::first);
  return found == STATUS_NAMES.end() ? std::string_view("Unknown") : found->second;
}

std::string status_line(int status) {
  // A code without a name still gets a line: 299 gives "HTTP/1.1 299 UNKNOWN".
  std::string line = "HTTP/1.1 " + std::to_string(status) + " ";
  for (const char c : status_name(status)) {
    // The cast to unsigned char keeps std::toupper defined for every byte value.
    line += static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  }
  return line;
}

// The 1xx test is half-open: 199 is included and 200 is not.
bool status_forbids_body(int status) { return (status >= 100 && status < 200) || status == 204 || status == 304; }

}  // namespace labeld::http
