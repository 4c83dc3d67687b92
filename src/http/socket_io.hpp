#pragma once
// Reading and writing a connection's socket with time limits, so that no client can hold a
// connection thread by going quiet: reads share one deadline for the whole request, and
// every write must make progress within the send time-out.

#include <chrono>
#include <string_view>

#include <boost/asio/ip/tcp.hpp>
#include <boost/system/error_code.hpp>
#include <boost/system/system_error.hpp>

#include "http/response_sender.hpp"

namespace labeld::http {

using SteadyClock = std::chrono::steady_clock;

// The socket read with one deadline, so a client that trickles bytes cannot hold its
// thread longer than a silent one. Meets Beast's SyncReadStream. The socket must be in
// non-blocking mode while it reads.
class DeadlineStream {
 public:
  DeadlineStream(boost::asio::ip::tcp::socket& socket, SteadyClock::time_point deadline)
      : socket_(socket), deadline_(deadline) {}

  // Moves the deadline on by time the server itself spent waiting.
  void extend(SteadyClock::duration by) { deadline_ += by; }
  SteadyClock::time_point deadline() const { return deadline_; }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, boost::system::error_code& ec) {
    while (true) {
      const std::size_t n = socket_.read_some(buffers, ec);
      if (ec != boost::asio::error::would_block && ec != boost::asio::error::try_again) return n;
      if (!wait_readable(ec)) return 0;
    }
  }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    boost::system::error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  bool wait_readable(boost::system::error_code& ec);

  boost::asio::ip::tcp::socket& socket_;
  SteadyClock::time_point deadline_;
};

// Writes to the socket whatever its blocking mode. A client that takes nothing for
// `send_timeout` counts as gone: the write fails and the connection is to be aborted.
class SocketTransport : public Transport {
 public:
  SocketTransport(boost::asio::ip::tcp::socket& socket, std::chrono::milliseconds send_timeout)
      : socket_(socket), send_timeout_(send_timeout) {}

  bool write(std::string_view bytes) override;

  // Whether a write gave up on a client that stopped reading.
  bool timed_out() const { return timed_out_; }

 private:
  boost::asio::ip::tcp::socket& socket_;
  std::chrono::milliseconds send_timeout_;
  bool timed_out_ = false;
};

}  // namespace labeld::http
