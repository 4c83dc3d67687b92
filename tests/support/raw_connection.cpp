/*
 * Test clients for the loopback service. Each RawConnection owns one socket; a move hands it over
 * and leaves -1 behind, so only one owner closes it. send loops over partial writes. receive polls
 * and tells three outcomes apart: bytes, an empty string on time-out and nullopt on close;
 * receive_all builds on it. open_idle_connections opens many connections in batches, pacing them
 * by the server's accept queue as read from /proc/net/tcp.
 */
#include "support/raw_connection.hpp"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace labeld::testing_support {
namespace {

// Connections that wait in the accept queue of the IPv4 socket listening on `port` in this
// network namespace: for a listening socket, the kernel shows that queue as its receive
// queue.
std::size_t accept_queue_length(int port) {
  // A table that cannot be read gives no lines, so the result is 0, which the caller takes as room
  // to connect.
  std::ifstream table("/proc/net/tcp");
  std::string line;
  std::getline(table, line);  // the column names
  char local_port[8];
  // The local address column ends in a colon and four upper-case hex digits, e.g. port 5000 gives
  // ":1388".
  std::snprintf(local_port, sizeof local_port, ":%04X", static_cast<unsigned>(port));
  while (std::getline(table, line)) {
    std::istringstream fields(line);
    std::string slot, local, remote, state, queues;
    fields >> slot >> local >> remote >> state >> queues;
    constexpr std::string_view LISTEN = "0A";
    if (state == LISTEN && local.ends_with(local_port)) {
      // The queue column is two hex numbers split by a colon, e.g. "00000000:00000003" gives 3.
      return std::stoul(queues.substr(queues.find(':') + 1), nullptr, 16);
    }
  }
  return 0;
}

// Well below the server's backlog of 128, so a batch started at this length still fits.
constexpr std::size_t QUEUE_ROOM_WANTED = 64;
constexpr std::size_t CONNECTIONS_PER_LOOK = 32;

}  // namespace

std::vector<RawConnection> open_idle_connections(std::size_t count, std::string_view first_bytes,
                                                 std::chrono::milliseconds connect_timeout, int port) {
  std::vector<RawConnection> connections;
  connections.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    // Each batch of 32 starts only once the queue holds at most 64 waiting connections, or once
    // connect_timeout has passed; 64 plus a batch of 32 is 96, under the backlog of 128.
    if (i % CONNECTIONS_PER_LOOK == 0) {
      const auto give_up = std::chrono::steady_clock::now() + connect_timeout;
      while (accept_queue_length(port) > QUEUE_ROOM_WANTED && std::chrono::steady_clock::now() < give_up) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    }
    try {
      connections.emplace_back(port, ConnectionOptions{.connect_timeout = connect_timeout});
    } catch (const std::exception& failure) {
      throw std::runtime_error("connection " + std::to_string(i) + ": " + failure.what());
    }
    connections.back().send(first_bytes);
  }
  return connections;
}

RawConnection::RawConnection(int port, const ConnectionOptions& options) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd_ < 0) throw std::runtime_error("socket failed");
  // fail closes the socket itself, since a constructor that throws runs no destructor.
  const auto fail = [this](const std::string& what) {
    ::close(fd_);
    throw std::runtime_error(what);
  };
  if (options.receive_buffer) {
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &*options.receive_buffer, sizeof *options.receive_buffer);
  }
  if (!options.source.empty()) {
    sockaddr_in local{};
    local.sin_family = AF_INET;
    if (::inet_pton(AF_INET, options.source.c_str(), &local.sin_addr) != 1 ||
        ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0) {
      fail("cannot connect from " + options.source);
    }
  }
  // connect() waits at most the send time-out; it is reset once connected.
  const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(options.connect_timeout);
  // The time-out split into whole seconds and the remaining microseconds, e.g. 1500 ms gives {1,
  // 500000}.
  timeval limit{static_cast<time_t>(seconds.count()),
                static_cast<suseconds_t>(
                    std::chrono::duration_cast<std::chrono::microseconds>(options.connect_timeout - seconds).count())};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) fail("connect failed");
  // A zero SO_SNDTIMEO means no limit, so later sends block for as long as they must.
  limit = timeval{0, 0};
  ::setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &limit, sizeof limit);
}

RawConnection::~RawConnection() {
  if (fd_ >= 0) ::close(fd_);
}

RawConnection::RawConnection(RawConnection&& other) noexcept : fd_(other.fd_) { other.fd_ = -1; }

bool RawConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    // MSG_NOSIGNAL makes a send to a closed peer fail with an error instead of raising SIGPIPE in
    // the test process.
    const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

std::optional<std::string> RawConnection::receive(std::chrono::milliseconds timeout) {
  pollfd watch{fd_, POLLIN, 0};
  if (::poll(&watch, 1, static_cast<int>(timeout.count())) <= 0) return std::string();
  char buffer[65536];
  const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
  // A reset as well as an orderly close makes poll report the socket, and recv then gives -1 or 0:
  // both read as closed.
  if (n <= 0) return std::nullopt;
  return std::string(buffer, static_cast<std::size_t>(n));
}

std::string RawConnection::receive_all(std::chrono::milliseconds timeout) {
  std::string received;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    // The cast rounds down, so less than a millisecond left counts as none and ends the read.
    if (left.count() <= 0) return received;
    const std::optional<std::string> bytes = receive(left);
    // A time-out and a close both end the read, returning what came so far.
    if (!bytes || bytes->empty()) return received;
    received += *bytes;
  }
}

bool RawConnection::answers_within(std::chrono::milliseconds wait) {
  pollfd watch{fd_, POLLIN, 0};
  return ::poll(&watch, 1, static_cast<int>(wait.count())) > 0;
}

bool RawConnection::closed_by_peer(std::chrono::milliseconds wait) {
  pollfd watch{fd_, POLLIN | POLLRDHUP, 0};
  if (::poll(&watch, 1, static_cast<int>(wait.count())) <= 0) return false;
  if ((watch.revents & (POLLRDHUP | POLLHUP | POLLERR)) != 0) return true;
  char byte;
  // Peeking leaves any pending data for later reads; 0, the end of the stream, or an error counts
  // as closed.
  return ::recv(fd_, &byte, 1, MSG_PEEK | MSG_DONTWAIT) <= 0;
}

}  // namespace labeld::testing_support
