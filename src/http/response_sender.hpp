#pragma once
// Puts an answer on the wire: status line and headers, then a fixed body, a file or a
// stream in chunks. Written against a Transport so it can be exercised without a socket.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace labeld::http {

inline constexpr std::string_view SERVER_SOFTWARE = "labeld/1.0";

class Transport {
 public:
  virtual ~Transport() = default;
  // Writes all of `bytes`; false once the client has gone.
  virtual bool write(std::string_view bytes) = 0;
};

// Status line and headers: Date and Server first, then the handler's own headers (any
// of the server's names among them are dropped), then Content-Length or
// Transfer-Encoding, then "Connection: close".
std::string response_head(const Response& response, std::optional<std::uint64_t> content_length, bool chunked,
                          std::string_view date);

// Sends the answer to `request` and logs its request record as the status line goes
// out. HEAD gets the headers of the GET answer and no body; a stream then never runs.
// A stream's failure is logged as "Error on request:" with the failure and ends the
// answer where it stands; a client that has gone ends it quietly.
void send_response(Transport& transport, const Request& request, const Response& response);

}  // namespace labeld::http
