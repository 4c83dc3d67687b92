// Clients that stop reading a stream, or announce a body far beyond the limit: none of them
// may keep the service from others. (Clients that never finish their request are tried on
// the server itself, with a short read time-out: tests/http/server_test.cpp.)

#include <chrono>
#include <ostream>
#include <thread>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "support/http_client.hpp"
#include "support/raw_connection.hpp"
#include "support/service_process.hpp"
#include "support/stream_check.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;
using std::chrono::seconds;

TEST(SlowClients, StreamClientThatStopsReadingDoesNotHoldTheCameraFrames) {
  ServiceOptions options;
  options.prepare_shell = std::string("cp '") + FAKE_CAMERA_MODULE + "' labeld_camera_module.so";
  options.media_device = true;
  ServiceProcess service(options);
  const std::string feed = authorised_request("GET", "/video_feed");

  // A tiny receive window: the server's first part already fills it, and its write waits.
  RawConnection stalled(5000, {.receive_buffer = 4096});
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
  const std::string head =
      "POST /print_label_wysiwyg HTTP/1.1\r\nHost: x\r\nAuthorization: " + basic_auth("admin", TEST_PASSWORD) +
      "\r\nContent-Type: application/json\r\n" + GetParam().framing + "\r\n";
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
                      HugeBodyCase{"Chunked", "Transfer-Encoding: chunked\r\n",
                                   "40000000\r\n" + std::string(1000, ' ')}),
    [](const ::testing::TestParamInfo<HugeBodyCase>& param_info) { return std::string(param_info.param.name); });

}  // namespace
}  // namespace labeld
