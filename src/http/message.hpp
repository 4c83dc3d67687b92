#pragma once
// What a route handler sees of a request and what it gives back. Handlers are written
// against these records, never against a socket, so they can be tested without one.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labeld::http {

using Headers = std::vector<std::pair<std::string, std::string>>;

// Finds a header by name without regard to case; the first one wins.
std::optional<std::string_view> find_header(const Headers& headers, std::string_view name);

// Whether two header names or tokens (a scheme, a range unit) are the same without regard
// to ASCII case: boost::beast::iequals, for standard string views.
bool same_ignoring_case(std::string_view a, std::string_view b);

// `text` without the spaces and tabs that may surround a header value and each of its parts.
std::string_view trim_blanks(std::string_view text);

struct Request {
  std::string method;   // as received, e.g. "GET"
  std::string target;   // the request target as received (percent-encoded, with query)
  std::string path;     // the target without its query, percent-decoded
  std::string version;  // "HTTP/1.1"
  Headers headers;
  std::string body;
  std::string client_address;  // the peer's IP address as text

  std::optional<std::string_view> header(std::string_view name) const { return find_header(headers, name); }
};

// Path variables of the matched route, in pattern order: ("task_id", "wysiwyg_2025...").
using PathParams = std::vector<std::pair<std::string, std::string>>;

// Given to a streaming handler. The status line and headers go out with the first chunk,
// so nothing at all is sent before the handler has something to send.
class StreamSink {
 public:
  virtual ~StreamSink() = default;
  // Sends one chunk; false once the client has gone (the handler should then return).
  virtual bool send_chunk(std::string_view data) = 0;
};

// A body read from a file while it is sent: `length` bytes from `offset`.
struct FileBody {
  std::string path;
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
};

struct Response {
  int status = 200;
  // Headers of the handler; the server adds Date, Server, Connection and Content-Length.
  Headers headers;
  std::string body;
  // Set for a body read from a file (`body` is then unused).
  std::optional<FileBody> file;
  // Set for a body produced while it is sent, with chunked transfer coding.
  std::function<void(StreamSink&)> stream;
};

}  // namespace labeld::http
