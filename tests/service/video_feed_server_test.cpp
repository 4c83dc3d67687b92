/*
 * Runs the video_feed handler behind the real HTTP server and reads its raw bytes over a socket.
 * server_port starts one server on a loopback port chosen by the system and waits for on_listening
 * to report it. Client sends one request on construction and then accumulates whatever arrives.
 * Its helpers split off the headers, count the part heads and parse the first chunk of the chunked
 * body. The fixture sets up a fake camera with captures held, so frames appear only when a test
 * calls publish_frame.
 */
#include "service/video_feed.hpp"

#include <chrono>
#include <cstdlib>
#include <future>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "camera/camera.hpp"
#include "http/server.hpp"
#include "support/fake_camera.hpp"
#include "support/log_capture.hpp"
#include "support/raw_connection.hpp"
#include "support/stream_check.hpp"

namespace labeld::service {
namespace {

using camera::publish_frame;
using camera::setup_camera;
using namespace std::chrono_literals;
using testing_support::Colour;
using testing_support::decode_jpeg;
using testing_support::jpeg_of_part;
using testing_support::largest_error;

// One server for the whole test program, on a free port: the server runs until SIGINT, so
// its thread is left to end with the process.
unsigned short server_port() {
  // The function-local static runs the lambda once, on the first call, so every test shares the
  // one server.
  static const unsigned short port = [] {
    // Static because the detached server thread keeps using the router and the config after the
    // lambda has returned.
    static http::Router router;
    router.add(http::Route{{"GET"},
                           "/video_feed",
                           "video_feed",
                           false,
                           [](const http::Request& request, const http::PathParams&) { return video_feed(request); }});
    static http::ServerConfig config;
    config.bind_address = "127.0.0.1";
    // Port 0 lets the system pick a free port; on_listening reports which one was bound.
    config.port = 0;
    std::promise<unsigned short> listening;
    config.on_listening = [&listening](unsigned short bound) { listening.set_value(bound); };
    std::thread([] { http::run_server(router, config); }).detach();
    // Blocks until the server is listening, so no client connects before the server accepts.
    return listening.get_future().get();
  }();
  return port;
}

class Client {
 public:
  // Sending in the constructor means every Client has its request out before the test reads
  // anything.
  explicit Client(std::string_view request) : connection_(server_port()) {
    if (!connection_.send(request)) throw std::runtime_error("cannot reach the test server");
  }

  // Reads until `count` stream parts have begun and the first is complete, the connection
  // closes or `timeout` passes.
  void read_parts(int count, std::chrono::milliseconds timeout = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    // Keeps reading while fewer than count part heads have arrived or, when count is positive,
    // while the first chunk is still incomplete.
    while (parts_begun() < count || (count > 0 && first_part().empty())) {
      const auto left =
          std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
      // Gives up at the deadline, or when a read brings nothing within the time left.
      if (left <= 0ms || !read_some(left)) {
        return;
      }
    }
  }

  // Whether anything arrives within `wait`.
  bool receives_within(std::chrono::milliseconds wait) { return read_some(wait); }

  // The status line and headers.
  std::string head() const { return received_.substr(0, received_.find("\r\n\r\n") + 4); }

  // The first chunk of the chunked body: one stream part.
  std::string first_part() const {
    // The chunked body starts after the blank line that ends the headers.
    const std::size_t body = received_.find("\r\n\r\n");
    if (body == std::string::npos) {
      return {};
    }
    const std::size_t size_end = received_.find("\r\n", body + 4);
    if (size_end == std::string::npos) {
      return {};
    }
    // The chunk size line is hexadecimal: "1a3\r\n" gives 419, so the part is the 419 bytes after
    // that line.
    const std::size_t size = std::strtoul(received_.substr(body + 4, size_end - body - 4).c_str(), nullptr, 16);
    // Returns empty until every byte of the chunk has arrived.
    if (received_.size() < size_end + 2 + size) {
      return {};
    }
    return received_.substr(size_end + 2, size);
  }

  int parts_begun() const {
    int parts = 0;
    using testing_support::STREAM_PART_HEAD;
    // Counts every occurrence of the part head, each marking a stream part that has begun.
    for (std::size_t at = received_.find(STREAM_PART_HEAD); at != std::string::npos;
         at = received_.find(STREAM_PART_HEAD, at + 1)) {
      ++parts;
    }
    return parts;
  }

  const std::string& received() const { return received_; }

 private:
  bool read_some(std::chrono::milliseconds wait) {
    const std::optional<std::string> bytes = connection_.receive(wait);
    // An absent or empty result counts as nothing read, which ends both read_parts and
    // receives_within.
    if (!bytes || bytes->empty()) {
      return false;
    }
    received_ += *bytes;
    return true;
  }

  testing_support::RawConnection connection_;
  std::string received_;
};

constexpr std::string_view GET = "GET /video_feed HTTP/1.1\r\nHost: localhost\r\n\r\n";
const Colour TEAL{200, 100, 30};

class VideoFeedOverHttp : public ::testing::Test {
 protected:
  void SetUp() override {
    // Held before the camera starts, so no frame can be published before the test says so.
    camera_dir_.hold_captures();
    setup_camera(camera_dir_.path(), camera_dir_.devices());
    camera_dir_.hold_capture_thread();
  }

  testing_support::FakeCameraDir camera_dir_;
  // Captures the log records so the camera's messages stay out of the test output; they are never
  // inspected.
  testing_support::LogCapture quiet_;
};

TEST_F(VideoFeedOverHttp, TwoClientsGetIndependentStreamsOfWholeParts) {
  publish_frame(testing_support::flat_frame(TEAL));
  Client first(GET);
  Client second(GET);

  // Both clients connect before either is read, so their streams run side by side.
  first.read_parts(3);
  second.read_parts(3);

  for (const Client* client : {&first, &second}) {
    const std::string head = client->head();
    EXPECT_TRUE(head.starts_with("HTTP/1.1 200 ")) << head;
    EXPECT_NE(head.find("\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"), std::string::npos) << head;
    // No Content-Length: the stream has no set end, so the body goes out in chunks.
    EXPECT_EQ(head.find("Content-Length"), std::string::npos) << head;
    EXPECT_GE(client->parts_begun(), 3);
    // The decoded colour may stray from TEAL by at most 2, which leaves room for JPEG's loss.
    EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(client->first_part())), TEAL), 2);
  }
}

TEST_F(VideoFeedOverHttp, ClientReceivesNothingNotEvenTheStatusUntilAFrameExists) {
  Client client(GET);

  // 300 ms of silence: with no frame published, not even the status line may be sent.
  EXPECT_FALSE(client.receives_within(300ms)) << client.received();
  publish_frame(testing_support::flat_frame(TEAL));
  client.read_parts(1);

  EXPECT_TRUE(client.head().starts_with("HTTP/1.1 200 ")) << client.received().substr(0, 200);
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(client.first_part())), TEAL), 2);
}

TEST_F(VideoFeedOverHttp, HeadGetsTheHeadersWithoutTheStreamRunning) {
  // With no frame a running stream would send nothing at all, so any answer shows it did not run.
  Client client("HEAD /video_feed HTTP/1.1\r\nHost: localhost\r\n\r\n");

  // Reads until 2 s pass with nothing new, collecting all the server sends for HEAD.
  while (client.receives_within(2s)) {
  }

  EXPECT_TRUE(client.received().starts_with("HTTP/1.1 200 ")) << client.received();
  // The answer ends with the blank line after the headers: no stream part follows.
  EXPECT_TRUE(client.received().ends_with("\r\n\r\n")) << client.received();
  EXPECT_NE(client.received().find("\r\nContent-Type: multipart/x-mixed-replace; boundary=frame\r\n"),
            std::string::npos);
}

}  // namespace
}  // namespace labeld::service
