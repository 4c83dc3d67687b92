#include "http/socket_io.hpp"

#include <poll.h>
#include <sys/socket.h>

#include <algorithm>
#include <cerrno>

#include <boost/beast/core/error.hpp>

namespace labeld::http {

namespace {

// poll takes an int of milliseconds; longer waits are made of several.
constexpr long long LONGEST_POLL_MS = 60'000;

}  // namespace

bool DeadlineStream::wait_readable(boost::system::error_code& ec) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - SteadyClock::now());
    if (left.count() <= 0) {
      ec = boost::beast::error::timeout;
      return false;
    }
    pollfd watch{socket_.native_handle(), POLLIN, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), LONGEST_POLL_MS)));
    if (ready > 0) return true;
    if (ready < 0 && errno != EINTR) {
      ec.assign(errno, boost::system::system_category());
      return false;
    }
  }
}

bool SocketTransport::write(std::string_view bytes) {
  if (timed_out_) return false;
  const int fd = socket_.native_handle();
  while (!bytes.empty()) {
    const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
    if (sent > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(sent));
      continue;
    }
    if (sent < 0 && errno == EINTR) continue;
    if (sent == 0 || (errno != EAGAIN && errno != EWOULDBLOCK)) return false;
    // The time-out counts from the last progress, so a slow but steady client is served.
    const auto deadline = SteadyClock::now() + send_timeout_;
    for (;;) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
      if (left.count() <= 0) {
        timed_out_ = true;
        return false;
      }
      pollfd watch{fd, POLLOUT, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), LONGEST_POLL_MS)));
      if (ready > 0) break;
      if (ready < 0 && errno != EINTR) return false;
    }
  }
  return true;
}

}  // namespace labeld::http
