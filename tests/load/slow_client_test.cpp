// Clients that hold connections without finishing their requests, stop reading a stream, or
// announce a body far beyond the limit: none of them may keep the service from others.

#include <atomic>
#include <chrono>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "e2e/http_client.hpp"
#include "e2e/service_process.hpp"
#include "load/load_support.hpp"
#include "load/raw_connection.hpp"

namespace labeld::testing {
namespace {

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

constexpr int SILENT_CLIENTS = 250;
constexpr int TRICKLING_CLIENTS = 250;
// The server's read time-out is 30 s for the whole request; a little more for a busy machine.
constexpr auto CLOSED_BY = seconds(45);
// A header that is never finished, sent one byte a second.
const std::string ENDLESS_HEADER = "GET /history HTTP/1.1\r\nHost: x\r\nX-Slow: " + std::string(200, 'a');

TEST(SlowClients, IdleAndTricklingConnectionsDoNotDelayOthersAndAreClosed) {
  ServiceProcess service;
  const auto opened = Clock::now();
  std::vector<RawConnection> silent;
  std::vector<RawConnection> trickling;
  for (int i = 0; i < SILENT_CLIENTS; ++i) silent.emplace_back();
  for (int i = 0; i < TRICKLING_CLIENTS; ++i) trickling.emplace_back();

  std::atomic<bool> done{false};
  std::thread trickle([&] {
    for (std::size_t byte = 0; !done && byte < ENDLESS_HEADER.size(); ++byte) {
      for (RawConnection& connection : trickling) connection.send(ENDLESS_HEADER.substr(byte, 1));
      for (int tick = 0; tick < 10 && !done; ++tick) std::this_thread::sleep_for(milliseconds(100));
    }
  });

  // Others are served at once, for as long as the slow ones are held.
  for (int round = 0; round < 5; ++round) {
    const HttpAnswer page = send_raw(authorised_request("GET", "/history"), 5000, seconds(1));
    EXPECT_EQ(page.status, 200) << "round " << round << ": no answer within 1 s";
    const HttpAnswer options = send_raw(make_request("OPTIONS", "/"), 5000, seconds(1));
    EXPECT_EQ(options.status, 200) << "round " << round;
    std::this_thread::sleep_for(milliseconds(500));
  }

  // The read time-out ends both kinds: a trickle of bytes does not restart it.
  const auto all_closed = [](std::vector<RawConnection>& connections) {
    for (RawConnection& connection : connections) {
      if (!connection.closed_by_peer()) return false;
    }
    return true;
  };
  bool silent_closed = false;
  bool trickling_closed = false;
  while (Clock::now() < opened + CLOSED_BY && !(silent_closed && trickling_closed)) {
    std::this_thread::sleep_for(milliseconds(500));
    silent_closed = silent_closed || all_closed(silent);
    trickling_closed = trickling_closed || all_closed(trickling);
  }
  done = true;
  trickle.join();
  EXPECT_TRUE(silent_closed) << "silent connections still open after " << CLOSED_BY.count() << " s";
  EXPECT_TRUE(trickling_closed) << "trickling connections still open after " << CLOSED_BY.count() << " s";
  EXPECT_EQ(send_raw(make_request("OPTIONS", "/"), 5000, seconds(1)).status, 200);
}

TEST(SlowClients, StreamClientThatStopsReadingDoesNotHoldTheCameraFrames) {
  ServiceOptions options;
  options.prepare_shell = std::string("cp '") + FAKE_CAMERA_MODULE + "' labeld_camera_module.so";
  options.media_device = true;
  ServiceProcess service(options);
  const std::string feed = make_request("GET", "/video_feed");

  // A tiny receive window: the server's first part already fills it, and its write waits.
  RawConnection stalled(5000, 4096);
  ASSERT_TRUE(stalled.send(feed));
  std::this_thread::sleep_for(seconds(2));

  // Frame n carries n in its blue samples, so a new frame gives a new picture.
  std::string previous;
  for (int round = 0; round < 3; ++round) {
    const StreamStart stream = read_stream_start(feed, 1, seconds(5));
    ASSERT_EQ(stream.status, 200);
    ASSERT_EQ(stream.jpegs.size(), 1u);
    EXPECT_NE(stream.jpegs[0], previous) << "round " << round << ": the camera picture stood still";
    previous = stream.jpegs[0];
    std::this_thread::sleep_for(milliseconds(500));
  }
  EXPECT_FALSE(stalled.closed_by_peer()) << "the stalled stream should still be open, waiting on its client";
}

struct HugeBodyCase {
  const char* name;
  std::string framing;  // header lines that announce the body
  std::string body_start;
};

void PrintTo(const HugeBodyCase& body_case, std::ostream* out) { *out << body_case.name; }

class HugeBody : public ::testing::TestWithParam<HugeBodyCase> {};

TEST_P(HugeBody, IsRefusedBeforeItIsRead) {
  ServiceProcess service;
  RawConnection client;
  const std::string head = "POST /print_label_wysiwyg HTTP/1.1\r\nHost: x\r\nAuthorization: " +
                           basic_auth("admin", TEST_PASSWORD) + "\r\nContent-Type: application/json\r\n" +
                           GetParam().framing + "\r\n";
  ASSERT_TRUE(client.send(head + GetParam().body_start));

  std::string answer;
  const auto deadline = Clock::now() + seconds(5);
  while (answer.find("\r\n\r\n") == std::string::npos && Clock::now() < deadline) {
    const std::optional<std::string> bytes = client.receive(milliseconds(200));
    if (!bytes) break;
    answer += *bytes;
  }
  EXPECT_TRUE(answer.starts_with("HTTP/1.1 413 ")) << answer.substr(0, 200);
  EXPECT_TRUE(std::filesystem::is_empty(service.work_dir() / "history"));
  EXPECT_EQ(send_raw(make_request("OPTIONS", "/"), 5000, seconds(1)).status, 200);
}

INSTANTIATE_TEST_SUITE_P(
    SlowClients, HugeBody,
    ::testing::Values(HugeBodyCase{"ContentLength", "Content-Length: 1073741824\r\n", std::string(1000, ' ')},
                      HugeBodyCase{"Chunked", "Transfer-Encoding: chunked\r\n", "40000000\r\n" + std::string(1000, ' ')}),
    [](const ::testing::TestParamInfo<HugeBodyCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace labeld::testing
