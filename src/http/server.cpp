#include "http/server.hpp"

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

#include "http/body_budget.hpp"
#include "http/connection_registry.hpp"
#include "http/error_page.hpp"
#include "http/open_file_limit.hpp"
#include "http/request_reader.hpp"
#include "http/request_record.hpp"
#include "http/response_sender.hpp"
#include "http/socket_io.hpp"
#include "http/url.hpp"
#include "log/log.hpp"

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

// How long drain() reads away what a client answered early may still be sending.
constexpr auto DRAIN_TIME = std::chrono::seconds(2);

// What the connection threads share; it outlives run_server's frame, as they may.
struct ServerState {
  ServerState(const ServerConfig& config, std::size_t connection_capacity)
      : login_guard(config.login_guard),
        read_timeout(config.read_timeout),
        send_timeout(config.send_timeout),
        body_budget(config.body_budget),
        registry(connection_capacity) {}

  LoginGuard login_guard;
  std::chrono::milliseconds read_timeout;
  std::chrono::milliseconds send_timeout;
  BodyBudget body_budget;
  ConnectionRegistry registry;
};

// Reads away what the client may still be sending, for a moment, so that an answer given
// before the whole request arrived reaches it instead of being cut off by a reset.
void drain(tcp::socket& socket) {
  error_code ec;
  socket.shutdown(tcp::socket::shutdown_send, ec);
  socket.non_blocking(true, ec);
  DeadlineStream stream(socket, Clock::now() + DRAIN_TIME);
  char scratch[16 * 1024];
  while (!ec) stream.read_some(net::buffer(scratch), ec);
}

// What the body about to be read may take in memory: the announced length, or the limit
// when it comes in chunks of unknown total.
std::uint64_t body_bytes_to_book(const RequestParser& parser) {
  if (const auto length = parser.content_length()) return *length;
  return REQUEST_BODY_LIMIT;
}

bool has_body(const RequestParser& parser) { return parser.chunked() || parser.content_length().value_or(0) > 0; }

// Reads one request from the connection and answers it. Leaves the socket open: the caller
// closes it once the connection has left the registry.
void serve_connection(tcp::socket& socket, SocketTransport& transport, ConnectionRegistry::Entry& entry,
                      const Router& router, ServerState& state) {
  error_code ec;
  const tcp::endpoint peer = socket.remote_endpoint(ec);
  std::string client_address = ec ? std::string("-") : peer.address().to_string();

  RequestParser parser;
  parser.header_limit(REQUEST_HEADER_LIMIT);
  parser.body_limit(REQUEST_BODY_LIMIT);
  beast::flat_buffer buffer;
  DeadlineStream stream(socket, Clock::now() + state.read_timeout);

  const auto answer_parse_error = [&](const error_code& failure) {
    // A client that went away or stalled gets nothing; one that sent nonsense is told.
    if (!is_parse_error(failure)) return;
    entry.request_read();
    const Request request = request_from(parser, std::move(client_address));
    send_response(transport, request, error_page(status_for_parse_error(failure)));
    drain(socket);
  };

  socket.non_blocking(true, ec);
  bhttp::read_header(stream, buffer, parser, ec);
  if (ec) return answer_parse_error(ec);

  // Held until the answer is sent: the body's memory stays booked while the handler reads it.
  BodyBudget::Booking booking;
  bool body_read = false;
  const auto read_body = [&](Request& request) {
    if (has_body(parser) && !parser.is_done()) {
      const auto asked = Clock::now();
      booking =
          state.body_budget.book(body_bytes_to_book(parser), stream.deadline(), [&entry] { return entry.dropped(); });
      if (!booking) {
        if (entry.dropped()) return false;
        entry.request_read();
        send_response(transport, request, error_page(503));
        drain(socket);
        return false;
      }
      // Time spent waiting for the budget is the server's, not the client's.
      stream.extend(Clock::now() - asked);
      if (parser.get().version() >= 11 && beast::iequals(parser.get()[bhttp::field::expect], "100-continue")) {
        transport.write("HTTP/1.1 100 Continue\r\n\r\n");
      }
      bhttp::read(stream, buffer, parser, ec);
      if (ec) {
        answer_parse_error(ec);
        return false;
      }
    }
    body_read = true;
    entry.request_read();
    request.body = std::move(parser.get().body());
    return true;
  };

  Request request = request_from(parser, client_address);
  // Whatever the head alone decides (a refused login above all) is answered before any of
  // the body is read or a 100 Continue invites it.
  const std::optional<Response> answer =
      handle_request(router, state.login_guard, request, has_body(parser), read_body);
  if (!answer) return;
  entry.request_read();
  send_response(transport, request, *answer);
  if (!body_read && has_body(parser) && !parser.is_done()) drain(socket);
}

// An accepted socket with a share in the io_context it was made by: the socket calls on
// that context's machinery until it is closed, which may be after run_server returned.
struct Connection {
  std::shared_ptr<net::io_context> io;  // declared first, so it goes after the socket
  tcp::socket socket;
  ConnectionRegistry::Entry entry;
};

// A client that stopped reading is reset, so the bytes still queued for it are freed now
// rather than offered to it for minutes.
void close_connection(Connection& connection, bool reset) {
  error_code ec;
  if (reset) {
    connection.socket.set_option(tcp::socket::linger(true, 0), ec);
  } else {
    connection.socket.shutdown(tcp::socket::shutdown_send, ec);
  }
  {
    // Out of the registry before the descriptor number is free for reuse.
    const ConnectionRegistry::Entry leaving = std::move(connection.entry);
  }
  connection.socket.close(ec);
}

void connection_thread(Connection connection, const Router& router, ServerState& state) {
  SocketTransport transport(connection.socket, state.send_timeout);
  // The one place a connection's failures end up, so no thread can take the process down.
  try {
    serve_connection(connection.socket, transport, connection.entry, router, state);
  } catch (const std::exception& failure) {
    log::error_with_failure("A connection ended by a failure:", failure);
  } catch (...) {
    log::error("A connection ended by a failure that is not a std::exception.");
  }
  close_connection(connection, transport.timed_out());
}

// A connection thread stays a while after its connection ends and takes the next one:
// starting and ending a thread (mapping its stack, releasing it, waking it) costs more
// than answering a small request. Each connection still has a thread to itself for as
// long as it lasts, and threads beyond a few idle ones end.
class ConnectionThreads : public std::enable_shared_from_this<ConnectionThreads> {
 public:
  ConnectionThreads(const Router& router, std::shared_ptr<ServerState> state)
      : router_(router), state_(std::move(state)) {}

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
    std::thread([self = shared_from_this(), first = std::move(connection)]() mutable {
      self->run(std::move(first));
    }).detach();
  }

 private:
  // Above the number of connections a busy designer page or a load test keeps open at once.
  static constexpr std::size_t MAX_IDLE = 64;
  static constexpr auto IDLE_TIME = std::chrono::seconds(5);

  void run(Connection connection) {
    for (;;) {
      connection_thread(std::move(connection), router_, *state_);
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
  std::shared_ptr<ServerState> state_;
  std::mutex mutex_;
  std::condition_variable arrived_;
  std::deque<Connection> waiting_;
  std::size_t idle_ = 0;
};

class Acceptor {
 public:
  Acceptor(std::shared_ptr<net::io_context> io, tcp::acceptor& acceptor, const Router& router,
           std::shared_ptr<ServerState> state)
      : io_(std::move(io)),
        acceptor_(acceptor),
        retry_timer_(*io_),
        state_(state),
        threads_(std::make_shared<ConnectionThreads>(router, std::move(state))) {}

  void accept_next() {
    acceptor_.async_accept([this](error_code ec, tcp::socket socket) {
      if (!acceptor_.is_open()) return;
      if (ec) {
        // Out of file descriptors: an idle client makes room for the waiting one; without
        // one, wait for descriptors to be freed rather than spin.
        const bool room_made =
            (ec == net::error::no_descriptors || ec.value() == ENFILE) && state_->registry.drop_oldest_idle();
        retry_timer_.expires_after(room_made ? std::chrono::milliseconds(5) : std::chrono::milliseconds(100));
        retry_timer_.async_wait([this](error_code) { accept_next(); });
        return;
      }
      try {
        ConnectionRegistry::Entry entry = state_->registry.add(socket.native_handle());
        threads_->serve(Connection{io_, std::move(socket), std::move(entry)});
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
  std::shared_ptr<ServerState> state_;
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
  const auto url = [port](std::string_view host) { return "http://" + std::string(host) + ":" + std::to_string(port); };
  std::string message =
      colour(31) + colour(1) + "WARNING: development server, not intended for production use." + colour(0);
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
  // The print worker already logs to standard output: the banner goes out in one piece,
  // in order with its records.
  log::standard_output(" * Starting the application '" + config.app_name + "'\n * Debug mode: off\n");

  // Shared with the connection threads, which are not waited for.
  const auto io = std::make_shared<net::io_context>();
  // Installed before anything else so an early Ctrl+C still ends the run cleanly. A
  // service manager's stop (SIGTERM) ends it the same way.
  net::signal_set interrupts(*io, SIGINT, SIGTERM);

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

  log::styled_info(running_on_message(config.bind_address, port, outgoing_address()));
  log::styled_info(colour(33) + "Press CTRL+C to quit" + colour(0));

  interrupts.async_wait([&](error_code, int) {
    acceptor.close();
    io->stop();
  });
  auto state = std::make_shared<ServerState>(config, config.max_connections.value_or(connection_capacity()));
  Acceptor accepting(io, acceptor, router, std::move(state));
  accepting.accept_next();
  if (config.on_listening) config.on_listening(port);
  io->run();
  return 0;
}

}  // namespace labeld::http
