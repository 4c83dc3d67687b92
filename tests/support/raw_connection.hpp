#pragma once
// The tests' one client connection, spoken to as bytes on the wire and under the test's full
// control: when it sends, how much it reads and how little its receive buffer holds, so
// that it can also misbehave on purpose. http_client.hpp builds whole exchanges on it.

#include <chrono>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace labeld::testing_support {

struct ConnectionOptions {
  // Bytes, set before connecting, so the window the server sees is small from the start.
  std::optional<int> receive_buffer{};
  // A server that stops accepting leaves the connection waiting in its backlog; it fails
  // after this long.
  std::chrono::milliseconds connect_timeout = std::chrono::seconds(60);
  // The local address to connect from (127.0.0.2 and the like), so that the server sees
  // another client; the system's choice when empty.
  std::string source{};
};

class RawConnection {
 public:
  // Connects to 127.0.0.1:`port`; throws when the connection fails or is not made in time.
  explicit RawConnection(int port = 5000, const ConnectionOptions& options = {});
  ~RawConnection();
  RawConnection(RawConnection&& other) noexcept;
  RawConnection& operator=(RawConnection&&) = delete;
  RawConnection(const RawConnection&) = delete;
  RawConnection& operator=(const RawConnection&) = delete;

  // Sends all of `bytes`; false once the peer has closed or reset the connection.
  bool send(std::string_view bytes);
  // Waits up to `timeout` for bytes; empty on time-out, nullopt once the peer has closed.
  std::optional<std::string> receive(std::chrono::milliseconds timeout);
  // Everything until the peer closes, or what came within `timeout`.
  std::string receive_all(std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Whether bytes or the end of the connection arrive within `wait`; reads nothing.
  bool answers_within(std::chrono::milliseconds wait);
  // Has the peer closed (or reset) the connection, or does it within `wait`?
  bool closed_by_peer(std::chrono::milliseconds wait = std::chrono::milliseconds(0));

 private:
  int fd_ = -1;
};

// Opens `count` connections to 127.0.0.1:`port` that each send `first_bytes` and then
// nothing. They come only as fast as the server accepts them: a burst beyond its accept
// queue would have its connections wait a second each for the kernel to try again. Throws
// when a connection is not made within `connect_timeout`.
std::vector<RawConnection> open_idle_connections(std::size_t count, std::string_view first_bytes,
                                                 std::chrono::milliseconds connect_timeout, int port = 5000);

}  // namespace labeld::testing_support
