#include "http/server.hpp"

#include <poll.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <condition_variable>
#include <csignal>
#include <deque>
#include <iostream>
#include <memory>
#include <mutex>
#include <thread>

#include "http/error_page.hpp"
#include "http/request_reader.hpp"
#include "http/request_record.hpp"
#include "http/response_sender.hpp"
#include "http/url.hpp"
#include "print_queue/log.hpp"

namespace labeld::http {

namespace {

namespace net = boost::asio;
namespace beast = boost::beast;
namespace bhttp = boost::beast::http;
using tcp = net::ip::tcp;
using boost::system::error_code;
using Clock = std::chrono::steady_clock;

// Any address outside the machine: connecting a UDP socket to it asks the routing
// table which interface would carry the traffic. It is a documentation address, so
// nothing would answer even if something were sent.
constexpr const char* ROUTE_PROBE_ADDRESS = "192.0.2.1";

// After an error answer the client may still be sending its body; reading it away for
// a moment lets the answer arrive instead of being cut off by a reset.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// The socket read with one deadline for the whole request, so a client that trickles
// bytes cannot hold its thread longer than a silent one. Meets Beast's SyncReadStream.
class DeadlineStream {
 public:
  DeadlineStream(tcp::socket& socket, Clock::time_point deadline) : socket_(socket), deadline_(deadline) {}

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers, error_code& ec) {
    while (true) {
      const std::size_t n = socket_.read_some(buffers, ec);
      if (ec != net::error::would_block && ec != net::error::try_again) return n;
      if (!wait_readable(ec)) return 0;
    }
  }

  template <class MutableBufferSequence>
  std::size_t read_some(const MutableBufferSequence& buffers) {
    error_code ec;
    const std::size_t n = read_some(buffers, ec);
    if (ec) throw boost::system::system_error(ec);
    return n;
  }

 private:
  bool wait_readable(error_code& ec) {
    while (true) {
      const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline_ - Clock::now());
      if (left.count() <= 0) {
        ec = beast::error::timeout;
        return false;
      }
      pollfd watch{socket_.native_handle(), POLLIN, 0};
      const int ready = ::poll(&watch, 1, static_cast<int>(std::min<long long>(left.count(), 60'000)));
      if (ready > 0) return true;
      if (ready < 0 && errno != EINTR) {
        ec.assign(errno, boost::system::system_category());
        return false;
      }
    }
  }

  tcp::socket& socket_;
  Clock::time_point deadline_;
};

class SocketTransport : public Transport {
 public:
  explicit SocketTransport(tcp::socket& socket) : socket_(socket) {}
  bool write(std::string_view bytes) override {
    error_code ec;
    net::write(socket_, net::buffer(bytes.data(), bytes.size()), ec);
    return !ec;
  }

 private:
  tcp::socket& socket_;
};

// What a connection thread needs; shared so it outlives run_server's frame.
struct ConnectionSettings {
  LoginGuard login_guard;
  std::chrono::milliseconds read_timeout;
};

void drain_and_close(tcp::socket& socket) {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.non_blocking(true, ec);
  DeadlineStream stream(socket, Clock::now() + DRAIN_TIME);
  char scratch[16 * 1024];
  while (!ec) stream.read_some(net::buffer(scratch), ec);
  socket.close(ec);
}

void serve_connection(tcp::socket socket, const Router& router, const ConnectionSettings& settings) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  std::string client_address = ec ? std::string("-") : peer.address().to_string();

  RequestParser parser;
  parser.header_limit(REQUEST_HEADER_LIMIT);
  parser.body_limit(REQUEST_BODY_LIMIT);
  beast::flat_buffer buffer;
  DeadlineStream stream(socket, Clock::now() + settings.read_timeout);
  SocketTransport transport(socket);

  socket.non_blocking(true, ec);
  bhttp::read_header(stream, buffer, parser, ec);
  if (!ec && parser.get().version() >= 11 && beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
    socket.non_blocking(false, ec);
    transport.write("HTTP/1.1 100 Continue\r\n\r\n");
    socket.non_blocking(true, ec);
  }
  if (!ec) bhttp::read(stream, buffer, parser, ec);
  error_code mode_ec;
  socket.non_blocking(false, mode_ec);

  if (ec) {
    // A client that went away or stalled gets nothing; one that sent nonsense is told.
    if (!is_parse_error(ec)) return;
    Request request = request_from(parser, std::move(client_address));
    send_response(transport, request, error_page(status_for_parse_error(ec)));
    drain_and_close(socket);
    return;
  }

  Request request = request_from(parser, std::move(client_address));
  request.body = std::move(parser.get().body());
  send_response(transport, request, handle_request(router, settings.login_guard, request));
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.close(ec);
}

// An accepted socket with a share in the io_context it was made by: the socket calls on
// that context's machinery until it is closed, which may be after run_server returned.
struct Connection {
  std::shared_ptr<net::io_context> io;  // declared first, so it goes after the socket
  tcp::socket socket;
};

void connection_thread(Connection connection, const Router& router, std::shared_ptr<const ConnectionSettings> settings) {
  // The one place a connection's failures end up, so no thread can take the process down.
  try {
    serve_connection(std::move(connection.socket), router, *settings);
  } catch (const std::exception& failure) {
    log::error_with_failure("A connection ended by a failure:", failure);
  } catch (...) {
    log::error("A connection ended by a failure that is not a std::exception.");
  }
}

// A connection thread stays a while after its connection ends and takes the next one:
// starting and ending a thread (mapping its stack, releasing it, waking it) costs more
// than answering a small request. Each connection still has a thread to itself for as
// long as it lasts, and threads beyond a few idle ones end.
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  ConnectionThreads(const Router& router, std::shared_ptr<const ConnectionSettings> settings)
      : router_(router), settings_(std::move(settings)) {}

  // Throws std::system_error when a new thread is needed and cannot be started.
  void serve(Connection connection) {
    std::unique_lock lock(mutex_);
    if (idle_ > waiting_.size()) {
      waiting_.push_back(std::move(connection));
      // Unlocked first, so the thread woken does not wake only to wait for the lock.
      lock.unlock();
      arrived_.notify_one();
      return;
    }
    lock.unlock();
    std::thread([self = shared_from_this(), first = std::move(connection)]() mutable { self->run(std::move(first)); })
        .detach();
  }

 private:
  // Above the number of connections a busy designer page or a load test keeps open at once.
  static constexpr std::size_t MAX_IDLE = 64;
  static constexpr auto IDLE_TIME = std::chrono::seconds(5);

  void run(Connection connection) {
    for (;;) {
      connection_thread(std::move(connection), router_, settings_);
      std::unique_lock lock(mutex_);
      if (idle_ >= MAX_IDLE) return;
      ++idle_;
      const bool arrived = arrived_.wait_for(lock, IDLE_TIME, [this] { return !waiting_.empty(); });
      --idle_;
      if (!arrived) return;
      connection = std::move(waiting_.front());
      waiting_.pop_front();
    }
  }

  const Router& router_;
  std::shared_ptr<const ConnectionSettings> settings_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Connection> waiting_;
  std::size_t idle_ = 0;
};

class Acceptor {
 public:
  Acceptor(std::shared_ptr<net::io_context> io, tcp::acceptor& acceptor, const Router& router,
           std::shared_ptr<const ConnectionSettings> settings)
      : io_(std::move(io)),
        acceptor_(acceptor),
        retry_timer_(*io_),
        threads_(std::make_shared<ConnectionThreads>(router, std::move(settings))) {}

  void accept_next() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (ec) {
        // Mostly out of file descriptors: wait for some to be freed rather than spin.
        retry_timer_.expires_after(std::chrono::milliseconds(100));
        retry_timer_.async_wait([this](error_code) { accept_next(); });
        return;
      }
      try {
        threads_->serve(Connection{io_, std::move(socket)});
      } catch (const std::system_error& failure) {
        log::error_with_failure("Could not start a thread for a connection:", failure);
      }
      accept_next();
    });
  }

 private:
  std::shared_ptr<net::io_context> io_;
  tcp::acceptor& acceptor_;
  net::steady_timer retry_timer_;
  std::shared_ptr<ConnectionThreads> threads_;
};

}  // namespace

std::string outgoing_address() {
  net::io_context io;
  net::ip::udp::socket probe(io);
  error_code ec;
  probe.open(net::ip::udp::v4(), ec);
  if (!ec) probe.connect({net::ip::make_address_v4(ROUTE_PROBE_ADDRESS), 1}, ec);
  if (ec) return "127.0.0.1";
  const auto local = probe.local_endpoint(ec);
  return ec ? "127.0.0.1" : local.address().to_string();
}

std::string running_on_message(std::string_view bind_address, unsigned short port, std::string_view outgoing) {
  const auto url = [port](std::string_view host) {
    return "http://" + std::string(host) + ":" + std::to_string(port);
  };
  std::string message = colour(31) + colour(1) + "WARNING: development server, not intended for production use." +
                        colour(0);
  if (bind_address == "0.0.0.0") {
    message += "\n * Running on all addresses (0.0.0.0)";
    message += "\n * Running on " + url("127.0.0.1");
    message += "\n * Running on " + url(outgoing);
  } else {
    message += "\n * Running on " + url(bind_address);
  }
  return message;
}

int run_server(const Router& router, const ServerConfig& config) {
  std::cout << " * Starting the application '" << config.app_name << "'\n * Debug mode: off" << std::endl;

  // Shared with the connection threads, which are not waited for.
  const auto io = std::make_shared<net::io_context>();
  // Installed before anything else so an early Ctrl+C still ends the run cleanly.
  net::signal_set interrupts(*io, SIGINT);

  error_code ec;
  const auto address = net::ip::make_address_v4(config.bind_address, ec);
  if (ec) {
    std::cerr << "Not an IPv4 address: " << config.bind_address << std::endl;
    return 1;
  }
  tcp::acceptor acceptor(*io);
  acceptor.open(tcp::v4(), ec);
  if (!ec) acceptor.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) acceptor.bind({address, config.port}, ec);
  if (!ec) acceptor.listen(128, ec);
  if (ec) {
    std::cerr << ec.message() << std::endl;
    if (ec == net::error::address_in_use) {
      std::cerr << "Port " << config.port
                << " is in use by another program. Either identify and stop that program, or start the server "
                   "with a different port."
                << std::endl;
    }
    return 1;
  }
  const unsigned short port = acceptor.local_endpoint().port();

  log::info(running_on_message(config.bind_address, port, outgoing_address()));
  log::info(colour(33) + "Press CTRL+C to quit" + colour(0));

  interrupts.async_wait([&](error_code, int) {
    acceptor.close();
    io->stop();
  });
  auto settings = std::make_shared<const ConnectionSettings>(ConnectionSettings{config.login_guard, config.read_timeout});
  Acceptor accepting(io, acceptor, router, std::move(settings));
  accepting.accept_next();
  if (config.on_listening) config.on_listening(port);
  io->run();
  return 0;
}

}  // namespace labeld::http
