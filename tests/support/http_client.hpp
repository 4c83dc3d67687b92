#pragma once
// A deliberately small HTTP/1.1 client for tests: sends raw bytes, reads until the server
// closes, and splits what came back. It trusts nothing the server sends.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace labeld::testing_support {

struct HttpAnswer {
  std::string raw;          // every byte received
  std::string status_line;  // "HTTP/1.1 200 OK"
  int status = 0;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;  // de-chunked when the answer was chunked

  std::optional<std::string> header(std::string_view name) const;
};

// Sends `request` as it is to 127.0.0.1:`port` and reads the answer until the connection
// closes or `timeout` passes.
HttpAnswer send_raw(std::string_view request, int port = 5000,
                    std::chrono::milliseconds timeout = std::chrono::seconds(20));

// As send_raw to port 5000, sent from the local address `source` (127.0.0.2 and the like),
// so that the service sees another client.
HttpAnswer send_raw_from(std::string_view source, std::string_view request,
                         std::chrono::milliseconds timeout = std::chrono::seconds(20));

// Builds a request with Host, the given extra headers and, for a body, Content-Length.
std::string make_request(std::string_view method, std::string_view target,
                         const std::vector<std::pair<std::string, std::string>>& headers = {},
                         std::string_view body = {});

// "Basic " + base64("admin:<password>").
std::string basic_auth(std::string_view user, std::string_view password);

// Splits a received answer into status, headers and body.
HttpAnswer parse_answer(std::string raw);

}  // namespace labeld::testing_support
