#include "http/server.hpp"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <csignal>
#include <future>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "support/log_capture.hpp"
#include "support/port_holder.hpp"
#include "support/raw_connection.hpp"
#include "text_response.hpp"

namespace labeld::http {
namespace {

using namespace std::chrono_literals;
using testing_support::PortHolder;
using testing_support::RawConnection;
using testing_support::text_response;

// Reads until the server closes or resets the connection, up to `most` bytes or `limit` of
// time; whether it was the server that ended it.
bool read_until_closed(RawConnection& client, std::size_t most, std::chrono::milliseconds limit,
                       std::size_t& received) {
  // The remaining time is recomputed on each pass, so `limit` bounds the whole read rather than
  // each receive. Only a receive that returns no value, meaning the server closed, yields true.
  const auto deadline = std::chrono::steady_clock::now() + limit;
  received = 0;
  while (received < most) {
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left <= 0ms) return false;
    const std::optional<std::string> bytes = client.receive(left);
    if (!bytes) return true;
    received += bytes->size();
  }
  return false;
}

// The body is everything after the first blank line, so for a chunked answer it still holds the
// chunk framing.
std::string body_of(const std::string& answer) { return answer.substr(answer.find("\r\n\r\n") + 4); }

// The server running in this process on a free port, stopped with SIGINT at the end.
class ServerTest : public testing::Test {
 protected:
  // Fixtures for one concern change the server's settings or routes here.
  virtual void configure(ServerConfig&) {}

  void SetUp() override {
    router_.add(
        {{"GET"}, "/hello", "hello", false, [](const Request&, const PathParams&) { return text_response("hello"); }});
    router_.add(
        {{"POST"}, "/echo", "echo", false, [](const Request& r, const PathParams&) { return text_response(r.body); }});
    router_.add({{"GET"}, "/boom", "boom", false, [](const Request&, const PathParams&) -> Response {
                   throw std::runtime_error("handler broke");
                 }});
    router_.add({{"GET"}, "/stream", "stream", false, [](const Request&, const PathParams&) {
                   Response answer;
                   answer.stream = [](StreamSink& sink) {
                     sink.send_chunk("--frame\r\n");
                     sink.send_chunk("part");
                   };
                   return answer;
                 }});

    // SetUp waits on this promise's future, so no test starts before the server accepts. Port 0
    // lets the system choose a free port, which on_listening reports.
    std::promise<unsigned short> listening;
    ServerConfig config;
    config.bind_address = "127.0.0.1";
    config.port = 0;
    config.read_timeout = 300ms;
    config.on_listening = [&](unsigned short port) { listening.set_value(port); };
    // configure runs after the defaults, so its settings win, and before the start, so routes it
    // adds are in router_ when the server thread gets it.
    configure(config);
    // Stdout is captured from before the start until the port is known, so banner_ holds what the
    // server printed while starting.
    testing::internal::CaptureStdout();
    server_ = std::async(std::launch::async, [this, config] { return run_server(router_, config); });
    port_ = listening.get_future().get();
    banner_ = testing::internal::GetCapturedStdout();
  }

  void TearDown() override {
    if (!server_.valid()) return;  // never started: no handler would catch the signal
    ::kill(::getpid(), SIGINT);
    EXPECT_EQ(server_.get(), 0);
  }

  // Each exchange opens a fresh connection and reads until the server closes it; the answers carry
  // "Connection: close".
  std::string exchange(std::string_view request) const {
    RawConnection client(port_);
    EXPECT_TRUE(client.send(request));
    return client.receive_all();
  }

  testing_support::LogCapture capture_;
  Router router_;
  std::future<int> server_;
  unsigned short port_ = 0;
  std::string banner_;
};

TEST_F(ServerTest, AnnouncesItselfAndWhereItListens) {
  // The two start records are the running-on message, built here with an empty outgoing address,
  // and the yellow quit hint.
  EXPECT_EQ(banner_, " * Starting the application 'app'\n * Debug mode: off\n");
  const auto records = capture_.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].message, running_on_message("127.0.0.1", port_, ""));
  EXPECT_EQ(records[1].message, "\x1b[33mPress CTRL+C to quit\x1b[0m");
}

TEST_F(ServerTest, FailingHandlerGets500AndTheNextRequestIsServed) {
  const std::string failed = exchange("GET /boom HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(failed.starts_with("HTTP/1.1 500 INTERNAL SERVER ERROR\r\n")) << failed;

  const std::string served = exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
  EXPECT_TRUE(served.starts_with("HTTP/1.1 200 OK\r\n")) << served;
  EXPECT_NE(served.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  EXPECT_NE(served.find("\r\nConnection: close\r\n"), std::string::npos);
  EXPECT_EQ(body_of(served), "hello");

  // There are five records: the two start lines, the exception record, and one request record for
  // each of the two exchanges.
  ASSERT_TRUE(capture_.wait_for(5));
  const auto records = capture_.records();
  EXPECT_EQ(records[2].message, "Exception on /boom [GET]");
  EXPECT_TRUE(records[3].message.starts_with("127.0.0.1 - - ["));
  // The 500 request line is coloured magenta and bold, like 206 and 500 in the request record's
  // colour scheme.
  EXPECT_TRUE(records[3].message.ends_with("] \"\x1b[35m\x1b[1mGET /boom HTTP/1.1\x1b[0m\" 500 -"));
}

// Threads that finish a connection take the next one; in bursts of short connections,
// some come straight after one ends and some while every thread is busy. None may be
// lost or answered twice.
TEST_F(ServerTest, EveryConnectionOfABurstIsAnsweredOnce) {
  // 8 clients making 25 exchanges each gives 200 answers, so 202 records are expected with the
  // start lines.
  constexpr int CLIENTS = 8;
  constexpr int EXCHANGES = 25;
  std::atomic<int> answered{0};
  std::vector<std::thread> clients;
  for (int i = 0; i < CLIENTS; ++i) {
    clients.emplace_back([&] {
      for (int j = 0; j < EXCHANGES; ++j) {
        const std::string answer = exchange("GET /hello HTTP/1.1\r\nHost: x\r\n\r\n");
        if (answer.starts_with("HTTP/1.1 200 OK\r\n") && body_of(answer) == "hello") ++answered;
      }
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(answered.load(), CLIENTS * EXCHANGES);
  // One request record each, after the two lines of the start.
  ASSERT_TRUE(capture_.wait_for(2 + CLIENTS * EXCHANGES));
  EXPECT_EQ(capture_.records().size(), std::size_t{2 + CLIENTS * EXCHANGES});
}

TEST_F(ServerTest, HeadSendsTheHeadersOfGetWithoutTheBody) {
  // HEAD is served without a Host header, and its Content-Length is that of GET's five-byte body.
  const std::string answer = exchange("HEAD /hello HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find("\r\nContent-Length: 5\r\n"), std::string::npos);
  EXPECT_TRUE(answer.ends_with("\r\n\r\n")) << answer;
}

TEST_F(ServerTest, BodyIsDeliveredAfterAContinueWhenTheClientWaitsForOne) {
  RawConnection client(port_);
  EXPECT_TRUE(client.send("POST /echo HTTP/1.1\r\nContent-Length: 4\r\nExpect: 100-continue\r\n\r\n"));
  // The server answers the Expect header with an interim "100 Continue" before the client sends
  // any of the body.
  EXPECT_EQ(client.receive(10s).value_or(""), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_TRUE(client.send("ping"));
  EXPECT_EQ(body_of(client.receive_all()), "ping");
}

TEST_F(ServerTest, BadInputIsAnsweredWithAnErrorPage) {
  struct Case {
    std::string request;
    const char* status_line;
  };
  // 67108865 is one more than 64 MiB (67108864). The 40000-byte header line exceeds the head
  // limit. A header line without a colon, two differing Content-Length headers, and bytes that are
  // no request line each give 400. Every case gets an HTML error page, and the last exchange shows
  // the server still serves afterwards.
  const Case cases[] = {
      {"POST /echo HTTP/1.1\r\nContent-Length: 67108865\r\n\r\n", "HTTP/1.1 413 CONTENT TOO LARGE\r\n"},
      {"GET /hello HTTP/1.1\r\nX: " + std::string(40000, 'a') + "\r\n\r\n",
       "HTTP/1.1 431 REQUEST HEADER FIELDS TOO LARGE\r\n"},
      {"GET /hello HTTP/1.1\r\nno colon here\r\n\r\n", "HTTP/1.1 400 BAD REQUEST\r\n"},
      {"POST /echo HTTP/1.1\r\nContent-Length: 1\r\nContent-Length: 2\r\n\r\nab", "HTTP/1.1 400 BAD REQUEST\r\n"},
      {"\x16\x03\x01\x02\x00\x01\x00\x01\xfc\x03\x03\r\n\r\n", "HTTP/1.1 400 BAD REQUEST\r\n"},
  };
  for (const Case& c : cases) {
    const std::string answer = exchange(c.request);
    EXPECT_TRUE(answer.starts_with(c.status_line)) << answer;
    EXPECT_TRUE(body_of(answer).starts_with("<!doctype html>\n<html lang=en>\n<title>")) << answer;
  }
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ServerTest, StalledClientDoesNotHoldUpAnotherAndIsDroppedSilently) {
  RawConnection stalled(port_);
  EXPECT_TRUE(stalled.send("GET /hello HTTP/1.1\r\nHost: x\r\n"));
  // The stalled connection holds a half-sent head while another client is answered in full.
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  EXPECT_EQ(stalled.receive_all(), "");  // closed after the read time-out, without an answer
}

// Hundreds of clients that never finish their request, silent or sending a byte at a time,
// keep nobody else waiting, and the read time-out ends them all: it bounds the whole request,
// so a trickle of bytes does not restart it.
class SlowClientsTest : public ServerTest {
 protected:
  // The trickle sends 238 header bytes at one byte per 100 ms, about 24 s in all. That is far past
  // 2 s, so only a deadline for the whole request closes those connections in time.
  static constexpr auto READ_TIMEOUT = 2s;
  void configure(ServerConfig& config) override { config.read_timeout = READ_TIMEOUT; }
};

TEST_F(SlowClientsTest, IdleAndTricklingConnectionsDelayNobodyAndAreClosed) {
  constexpr int EACH_KIND = 250;
  const std::string endless_header = "GET /hello HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');
  std::vector<std::unique_ptr<RawConnection>> silent;
  std::vector<std::unique_ptr<RawConnection>> trickling;
  for (int i = 0; i < EACH_KIND; ++i) {
    silent.push_back(std::make_unique<RawConnection>(port_));
    trickling.push_back(std::make_unique<RawConnection>(port_));
  }
  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t byte = 0; !done && byte < endless_header.size(); ++byte) {
      for (const auto& client : trickling) client->send(endless_header.substr(byte, 1));
      std::this_thread::sleep_for(100ms);
    }
  });

  // 500 unfinished connections are open, yet in each of five rounds a fresh client must be
  // answered within one second.
  for (int round = 0; round < 5; ++round) {
    RawConnection other(port_);
    EXPECT_TRUE(other.send("GET /hello HTTP/1.1\r\n\r\n"));
    EXPECT_TRUE(other.answers_within(1000ms)) << "round " << round << ": no answer within 1 s";
    std::this_thread::sleep_for(300ms);
  }

  // A little more than the time-out, for a busy machine.
  const auto deadline = std::chrono::steady_clock::now() + READ_TIMEOUT + 5s;
  // One deadline is shared by all the clients, so the check as a whole ends by it. Once it has
  // passed, clamping to zero checks the rest without waiting.
  const auto closed = [&](const std::vector<std::unique_ptr<RawConnection>>& clients) {
    for (const auto& client : clients) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      if (!client->closed_by_peer(std::max(left, 0ms))) return false;
    }
    return true;
  };
  EXPECT_TRUE(closed(silent)) << "a silent connection outlived the read time-out";
  EXPECT_TRUE(closed(trickling)) << "a trickling connection outlived the read time-out";
  done = true;
  trickle.join();
  // With the slow clients gone, the server still answers normally.
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
}

TEST_F(ServerTest, StreamIsSentInChunksAfterItsHead) {
  const std::string answer = exchange("GET /stream HTTP/1.1\r\n\r\n");
  EXPECT_NE(answer.find("\r\nTransfer-Encoding: chunked\r\n"), std::string::npos);
  EXPECT_EQ(answer.find("Content-Length"), std::string::npos);
  // "--frame\r\n" is 9 bytes and "part" is 4, hence the sizes 9 and 4 before them.
  EXPECT_EQ(body_of(answer), "9\r\n--frame\r\n\r\n4\r\npart\r\n0\r\n\r\n");
}

// The login of a protected route is checked as soon as the head is in, so that a client
// without credentials can make the server hold none of its body.
class LoginBeforeBodyTest : public ServerTest {
 protected:
  void configure(ServerConfig& config) override {
    config.read_timeout = 5s;
    // The guard returns nullopt to let a request through, or a Response to send in its place. The
    // /private route is added with true where every other route has false.
    config.login_guard = [](const Request& request) -> std::optional<Response> {
      if (request.header("Authorization") == "ok") return std::nullopt;
      Response refusal = text_response("Unauthorized Access");
      refusal.status = 401;
      return refusal;
    };
    router_.add({{"POST"}, "/private", "private", true, [](const Request& r, const PathParams&) {
                   return text_response(r.body);
                 }});
  }
};

TEST_F(LoginBeforeBodyTest, RefusalComesBeforeTheBodyAndNoContinueInvitesIt) {
  struct Case {
    const char* headers;
    const char* first_answer;
  };
  // Without credentials the 401 comes at once, even when a 100 Continue is expected. With them,
  // the Continue comes first.
  const Case cases[] = {
      {"", "HTTP/1.1 401 UNAUTHORIZED\r\n"},
      {"Expect: 100-continue\r\n", "HTTP/1.1 401 UNAUTHORIZED\r\n"},
      {"Authorization: ok\r\nExpect: 100-continue\r\n", "HTTP/1.1 100 Continue\r\n\r\n"},
  };
  for (const Case& c : cases) {
    RawConnection client(port_);
    EXPECT_TRUE(client.send(std::string("POST /private HTTP/1.1\r\nContent-Length: 4\r\n") + c.headers + "\r\n"));
    EXPECT_TRUE(client.receive(10s).value_or("").starts_with(c.first_answer)) << c.headers;
  }
  RawConnection authorised(port_);
  EXPECT_TRUE(
      authorised.send("POST /private HTTP/1.1\r\nAuthorization: ok\r\nContent-Length: 4\r\n"
                      "Expect: 100-continue\r\n\r\n"));
  EXPECT_EQ(authorised.receive(10s).value_or(""), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_TRUE(authorised.send("ping"));
  EXPECT_EQ(body_of(authorised.receive_all()), "ping");
}

// Bodies being read share a budget: with room for one of these bodies at a time, a second
// waits until the first request is done, and gives up with 503 at its read time-out.
class BodyBudgetTest : public ServerTest {
 protected:
  void configure(ServerConfig& config) override {
    config.read_timeout = 1s;
    // Two 600-byte bodies need 1200 bytes, more than the 1000-byte budget, so the second body must
    // wait for the first.
    config.body_budget = 1000;
    router_.add({{"POST"}, "/slow", "slow", false, [](const Request& r, const PathParams&) {
                   std::this_thread::sleep_for(2s);
                   return text_response(r.body);
                 }});
  }

  static constexpr const char* HEAD = "Content-Length: 600\r\nExpect: 100-continue\r\n\r\n";
};

TEST_F(BodyBudgetTest, BodyBeyondTheBudgetWaitsForTheOneBeforeIt) {
  RawConnection first(port_);
  EXPECT_TRUE(first.send(std::string("POST /echo HTTP/1.1\r\n") + HEAD));
  EXPECT_EQ(first.receive(10s).value_or(""), "HTTP/1.1 100 Continue\r\n\r\n");
  RawConnection second(port_);
  EXPECT_TRUE(second.send(std::string("POST /echo HTTP/1.1\r\n") + HEAD));
  // Not being answered within 300 ms means the second client got no 100 Continue while the first
  // body is held.
  EXPECT_FALSE(second.answers_within(300ms)) << "invited to send a body the budget has no room for";

  EXPECT_TRUE(first.send(std::string(600, 'a')));
  EXPECT_EQ(body_of(first.receive_all()), std::string(600, 'a'));
  // The Continue arrives only after the first request finished, once its 600 bytes are back in the
  // budget.
  EXPECT_EQ(second.receive(10s).value_or(""), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_TRUE(second.send(std::string(600, 'b')));
  EXPECT_EQ(body_of(second.receive_all()), std::string(600, 'b'));
}

TEST_F(BodyBudgetTest, WaitLongerThanTheReadTimeOutGets503) {
  RawConnection holder(port_);
  EXPECT_TRUE(holder.send(std::string("POST /slow HTTP/1.1\r\n") + HEAD));
  EXPECT_EQ(holder.receive(10s).value_or(""), "HTTP/1.1 100 Continue\r\n\r\n");
  EXPECT_TRUE(holder.send(std::string(600, 'a')));  // held through the handler's two seconds

  RawConnection late(port_);
  EXPECT_TRUE(late.send(std::string("POST /echo HTTP/1.1\r\n") + HEAD));
  // The holder keeps its 600 bytes through the two-second handler. That is longer than the
  // one-second read time-out, so the late request gets 503 before the holder's answer comes.
  EXPECT_TRUE(late.receive(10s).value_or("").starts_with("HTTP/1.1 503 SERVICE UNAVAILABLE\r\n"));
  EXPECT_EQ(body_of(holder.receive_all()), std::string(600, 'a'));
}

// With room for four connections, idle ones make way for new ones, oldest first.
class ConnectionLimitTest : public ServerTest {
 protected:
  void configure(ServerConfig& config) override {
    config.read_timeout = 10s;
    // Six idle connections plus the exchange make seven against a limit of four. The three oldest
    // (0, 1, 2) must be closed, while 3 to 5 must still be open when checked without waiting.
    config.max_connections = 4;
  }
};

TEST_F(ConnectionLimitTest, OldestIdleConnectionsAreDroppedToServeANewOne) {
  std::vector<std::unique_ptr<RawConnection>> idle;
  for (int i = 0; i < 6; ++i) {
    idle.push_back(std::make_unique<RawConnection>(port_));
    EXPECT_TRUE(idle.back()->send("GET /hel"));
  }
  EXPECT_TRUE(exchange("GET /hello HTTP/1.1\r\n\r\n").starts_with("HTTP/1.1 200 OK\r\n"));
  for (std::size_t i = 0; i < idle.size(); ++i) {
    EXPECT_EQ(idle[i]->closed_by_peer(i < 3 ? 5000ms : 0ms), i < 3) << "idle connection " << i;
  }
}

// A client that stops reading its answer holds a thread and a descriptor only until the
// send time-out; then it is cut off, whatever the kind of answer.
class SendTimeoutTest : public ServerTest {
 protected:
  // 16 << 20 is 16 MiB, the size used for the page, the file and the test's byte threshold.
  static constexpr std::size_t BIG = 16 << 20;

  void configure(ServerConfig& config) override {
    config.send_timeout = 200ms;
    char path[] = "/tmp/labeld-send-timeout-XXXXXX";
    const int fd = ::mkstemp(path);
    ASSERT_GE(fd, 0);
    file_ = path;
    // The file is grown to BIG bytes, so /big-file sends a 16 MiB range of it.
    ASSERT_EQ(::ftruncate(fd, BIG), 0);
    ::close(fd);
    router_.add({{"GET"}, "/big-page", "big_page", false, [](const Request&, const PathParams&) {
                   return text_response(std::string(BIG, 'p'));
                 }});
    router_.add({{"GET"}, "/big-file", "big_file", false, [this](const Request&, const PathParams&) {
                   Response answer;
                   answer.file = FileBody{file_, 0, BIG};
                   return answer;
                 }});
    router_.add({{"GET"}, "/endless", "endless", false, [](const Request&, const PathParams&) {
                   Response answer;
                   answer.stream = [](StreamSink& sink) {
                     const std::string part(64 * 1024, 's');
                     // The loop ends only when send_chunk returns false, so this stream stops only
                     // when the server gives up on the client.
                     while (sink.send_chunk(part)) {
                     }
                   };
                   return answer;
                 }});
  }

  void TearDown() override {
    ServerTest::TearDown();
    if (!file_.empty()) ::unlink(file_.c_str());
  }

  std::string file_;
};

TEST_F(SendTimeoutTest, ClientThatStopsReadingIsCutOff) {
  for (const char* target : {"/big-page", "/big-file", "/endless"}) {
    // The client's small receive buffer makes the server's writes stall soon. The one-second sleep
    // then lets the send time-out fire; the reading afterwards must end in a close before BIG
    // bytes have arrived.
    RawConnection client(port_, {.receive_buffer = 4096});
    EXPECT_TRUE(client.send(std::string("GET ") + target + " HTTP/1.1\r\n\r\n"));
    std::this_thread::sleep_for(1s);  // five time-outs without taking a byte
    std::size_t received = 0;
    EXPECT_TRUE(read_until_closed(client, BIG + (1 << 20), 10s, received)) << target << ": never cut off";
    EXPECT_LT(received, BIG) << target;
  }
}

TEST(ServerBindTest, PortInUseIsReportedAndTheRunFails) {
  // PortHolder keeps the port bound, so run_server cannot bind it. It returns 1 and reports on
  // stderr, while the banner still goes to stdout.
  const PortHolder holder;
  const auto port = static_cast<unsigned short>(holder.port());

  Router router;
  ServerConfig config;
  config.bind_address = "127.0.0.1";
  config.port = port;
  testing::internal::CaptureStdout();
  testing::internal::CaptureStderr();
  const int status = run_server(router, config);
  const std::string out = testing::internal::GetCapturedStdout();
  const std::string err = testing::internal::GetCapturedStderr();

  EXPECT_EQ(status, 1);
  EXPECT_EQ(out, " * Starting the application 'app'\n * Debug mode: off\n");
  EXPECT_EQ(err, "Address already in use\nPort " + std::to_string(port) +
                     " is in use by another program. Either identify and stop that program, or start the server with "
                     "a different port.\n");
}

TEST(RunningOnMessageTest, ListsEveryWayToReachTheServer) {
  EXPECT_EQ(running_on_message("0.0.0.0", 5000, "192.168.1.20"),
            "\x1b[31m\x1b[1mWARNING: development server, not intended for production use.\x1b[0m\n"
            " * Running on all addresses (0.0.0.0)\n"
            " * Running on http://127.0.0.1:5000\n"
            " * Running on http://192.168.1.20:5000");
  // outgoing_address must find some address on the machine running the test.
  EXPECT_FALSE(outgoing_address().empty());
}

}  // namespace
}  // namespace labeld::http
