#pragma once
// The log line written for every answered request.

#include <cstddef>
#include <ctime>
#include <string>
#include <string_view>

namespace labeld::http {

// `client - - [05/Mar/2025 14:07:09] "GET /history HTTP/1.1" 200 -`, with the request line
// inside the quotes coloured for every status but 200 so problems stand out in a terminal.
// `local_time` is the moment the status line went out.
std::string request_record(std::string_view client_address, const std::tm& local_time, std::string_view request_line,
                           int status);

// Longer request lines are logged cut, so that no client can fill the disk with them.
inline constexpr std::size_t LOGGED_REQUEST_LINE_LIMIT = 2000;

// "GET /static/%E4%BB%BB.png HTTP/1.1" shown as the person typed it: the target with
// its UTF-8 escapes decoded. Empty when there is no method, as for a request that was
// too malformed to have a request line. A line over LOGGED_REQUEST_LINE_LIMIT bytes keeps
// that many at most, then "... [cut, N bytes in all]".
std::string request_line_for_log(std::string_view method, std::string_view target, std::string_view version);

// The terminal colour codes for a code number: ESC "[" number "m".
std::string colour(int code);

}  // namespace labeld::http
