#pragma once
// The HTTP/1.1 server the service runs on: one thread per connection, one request per
// connection, until SIGINT or SIGTERM.

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "core/memory_limits.hpp"
#include "http/request_handler.hpp"
#include "http/router.hpp"

namespace labeld::http {

// Requests whose body is larger are answered 413 without reading the body.
inline constexpr std::uint64_t REQUEST_BODY_LIMIT = 64ull * 1024 * 1024;
// Request line and headers together; larger ones are answered 431.
inline constexpr std::uint32_t REQUEST_HEADER_LIMIT = 32 * 1024;
// Memory that bodies being read may take at once, all connections together. A request
// whose body does not fit waits for room until its read time-out, then gets 503.
inline constexpr auto REQUEST_BODIES_BUDGET = static_cast<std::uint64_t>(REQUEST_BODIES_BYTES);

struct ServerConfig {
  std::string bind_address = "0.0.0.0";  // IPv4 only
  unsigned short port = 5000;            // 0 picks a free port (tests)
  LoginGuard login_guard;
  std::string app_name = "app";
  // How long a client may take to deliver its whole request.
  std::chrono::milliseconds read_timeout = std::chrono::seconds(30);
  // How long a client may take nothing of its answer before it counts as gone.
  std::chrono::milliseconds send_timeout = std::chrono::seconds(30);
  // Memory that request bodies being read may take at once, all connections together.
  std::uint64_t body_budget = REQUEST_BODIES_BUDGET;
  // Connections held open at once; by default what the open-file limit leaves room for.
  std::optional<std::size_t> max_connections;
  // Called on the server's thread once it listens, with the port it got.
  std::function<void(unsigned short port)> on_listening;
};

// Writes the banner to standard output, binds and listens, logs where it runs, then
// serves until SIGINT or SIGTERM and returns 0. Returns 1 when the address cannot be
// bound, after saying why on standard error. Connection threads are not waited for:
// `router` and whatever its handlers use must outlive them (the service keeps them for
// the life of the process). Runs on the calling thread.
int run_server(const Router& router, const ServerConfig& config);

// The INFO record that tells where the server listens: the development warning, then
// one " * Running on" line per way to reach it.
std::string running_on_message(std::string_view bind_address, unsigned short port, std::string_view outgoing_address);

// The address of the interface that outgoing traffic leaves by, "127.0.0.1" without a
// route. Nothing is sent to find it.
std::string outgoing_address();

}  // namespace labeld::http
