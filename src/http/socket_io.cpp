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

enum class Readiness { ready, deadline_passed, failed };

// Waits until `fd` is ready for `events` or `deadline` passes. On `failed`, errno says why.
Readiness wait_until_ready(int fd, short events, SteadyClock::time_point deadline) {
  while (true) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - SteadyClock::now());
    if (left.count() <= 0) return Readiness::deadline_passed;
    pollfd watch{fd, events, 0};
    const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), LONGEST_POLL_MS)));
    if (ready > 0) return Readiness::ready;
    if (ready < 0 && errno != EINTR) return Readiness::failed;
  }
}

}  // namespace

bool DeadlineStream::wait_readable(boost::system::error_code& ec) {
  switch (wait_until_ready(socket_.native_handle(), POLLIN, deadline_)) {
    case Readiness::ready:
      return true;
    case Readiness::deadline_passed:
      ec = boost::beast::error::timeout;
      return false;
    case Readiness::failed:
      ec.assign(errno, boost::system::system_category());
      return false;
  }
  return false;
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
    const Readiness writable = wait_until_ready(fd, POLLOUT, SteadyClock::now() + send_timeout_);
    if (writable == Readiness::deadline_passed) timed_out_ = true;
    if (writable != Readiness::ready) return false;
  }
  return true;
}

}  // namespace labeld::http
