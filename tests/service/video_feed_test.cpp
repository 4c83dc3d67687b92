/*
 * Tests video_feed and generate. video_feed answers 503 in plain text without a camera and a
 * multipart stream with one. generate is the loop that writes one JPEG part per frame to a
 * StreamSink. Test sinks record or signal each chunk and end the stream by returning false. Test
 * encoders either fail on purpose or count their encodings per frame. Frames come from
 * publish_frame, so tests steer the loop by publishing frames before it starts, from sink
 * callbacks or from the test thread while the loop runs on another.
 */
#include "service/video_feed.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <atomic>
#include <functional>
#include <future>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "camera/camera.hpp"
#include "support/fake_camera.hpp"
#include "support/log_capture.hpp"
#include "support/stream_check.hpp"

namespace labeld::service {
namespace {

using camera::CameraFrame;
using camera::FrameEncoder;
using camera::publish_frame;
using camera::setup_camera;
using camera::take_latest_frame;
using camera::TurboJpegEncoder;
using testing_support::Colour;
using testing_support::decode_jpeg;
using testing_support::DecodedJpeg;
using testing_support::flat_frame;
using testing_support::jpeg_of_part;
using testing_support::largest_error;

// Keeps every chunk; after chunk n (counted from 1) runs the action given for n, and reports
// the client gone after the last chunk it expects.
class ScriptedSink : public http::StreamSink {
 public:
  // chunks_to_accept is the count after which send_chunk returns false; after_chunk, when set,
  // gets the 1-based count of chunks so far.
  explicit ScriptedSink(std::size_t chunks_to_accept, std::function<void(std::size_t)> after_chunk = {})
      : chunks_to_accept_(chunks_to_accept), after_chunk_(std::move(after_chunk)) {}

  bool send_chunk(std::string_view data) override {
    chunks.emplace_back(data);
    if (after_chunk_) {
      // This runs before the return value is given, so whatever it publishes is in place before
      // generate looks for the next frame.
      after_chunk_(chunks.size());
    }
    // With 2 to accept, after chunk 1 the result is 1 < 2, so the stream goes on; after chunk 2 it
    // is false.
    return chunks.size() < chunks_to_accept_;
  }

  std::vector<std::string> chunks;

 private:
  std::size_t chunks_to_accept_;
  std::function<void(std::size_t)> after_chunk_;
};

// Fails a given number of times, then encodes.
class FailingEncoder : public FrameEncoder {
 public:
  explicit FailingEncoder(int failures) : failures_(failures) {}

  // Every call counts, failed or not, so calls shows how often generate tried to encode.
  std::optional<std::string_view> encode(const CameraFrame& frame) override {
    ++calls;
    if (failures_ > 0) {
      --failures_;
      return std::nullopt;
    }
    return encoder_.encode(frame);
  }

  int calls = 0;

 private:
  int failures_;
  TurboJpegEncoder encoder_;
};

// Encodes, and counts per frame how often any of its kind did.
class CountingEncoder : public FrameEncoder {
 public:
  // Several encoders share one map and one mutex, so the counts add up over all streams.
  explicit CountingEncoder(std::map<const CameraFrame*, int>& encodings, std::mutex& lock)
      : encodings_(encodings), lock_(lock) {}

  std::optional<std::string_view> encode(const CameraFrame& frame) override {
    {
      const std::lock_guard hold(lock_);
      // Keyed by the frame's address, so one shared frame encoded by several streams counts under
      // a single key.
      ++encodings_[&frame];
    }
    return encoder_.encode(frame);
  }

 private:
  std::map<const CameraFrame*, int>& encodings_;
  std::mutex& lock_;
  TurboJpegEncoder encoder_;
};

const Colour TEAL{200, 100, 30};

TEST(VideoFeed, WithoutCameraAnswers503InPlainText) {
  testing_support::ScratchDir program_dir;
  testing_support::LogCapture quiet;
  // Set up without camera devices, leaving video_feed no camera to stream from.
  setup_camera(program_dir.path());

  const http::Response response = video_feed(http::Request{});

  EXPECT_EQ(response.status, 503);
  EXPECT_EQ(response.headers, (http::Headers{{"Content-Type", "text/plain; charset=utf-8"}}));
  EXPECT_EQ(response.body, "Camera not available");
  // No stream function: the plain-text body is the whole answer.
  EXPECT_FALSE(response.stream);
}

TEST(VideoFeed, WithCameraStreamsTheNewestFrameAsMultipart) {
  testing_support::FakeCameraDir program_dir;
  testing_support::LogCapture quiet;
  setup_camera(program_dir.path(), program_dir.devices());
  program_dir.hold_capture_thread();
  publish_frame(flat_frame(TEAL));

  const http::Response response = video_feed(http::Request{});

  EXPECT_EQ(response.status, 200);
  EXPECT_EQ(response.headers, (http::Headers{{"Content-Type", "multipart/x-mixed-replace; boundary=frame"}}));
  EXPECT_TRUE(response.body.empty());
  ASSERT_TRUE(response.stream);
  ScriptedSink sink(1);
  // The stream function writes parts to the sink until it returns false, here after the first
  // part.
  response.stream(sink);
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(sink.chunks[0])), TEAL), 2);
}

TEST(StreamLoop, EveryPartIsOneWholeJpegBetweenTheBoundaryHeadAndCrLf) {
  publish_frame(flat_frame(TEAL));
  TurboJpegEncoder encoder;
  // Publishing a frame after each chunk gives generate a frame to send as the second part.
  ScriptedSink sink(2, [](std::size_t) { publish_frame(flat_frame(TEAL)); });

  generate(sink, encoder);

  ASSERT_EQ(sink.chunks.size(), 2u);
  for (const std::string& part : sink.chunks) {
    const std::string_view jpeg = jpeg_of_part(part);
    ASSERT_GE(jpeg.size(), 4u);
    // Start and end of image markers right at the part's edges: nothing before or after.
    EXPECT_EQ(jpeg.substr(0, 2), "\xFF\xD8");
    EXPECT_EQ(jpeg.substr(jpeg.size() - 2), "\xFF\xD9");
    const DecodedJpeg decoded = decode_jpeg(jpeg);
    // The part keeps the frame's 640x480 size and uses 4:2:0 chroma subsampling.
    EXPECT_EQ(decoded.width, 640);
    EXPECT_EQ(decoded.height, 480);
    EXPECT_EQ(decoded.subsampling, TJSAMP_420);
    EXPECT_LE(largest_error(decoded, TEAL), 2);
  }
}

TEST(StreamLoop, ASlowReaderGetsTheNewestFrameNotABacklog) {
  const Colour first{10, 20, 30};
  const Colour newest{240, 128, 16};
  publish_frame(flat_frame(first));
  TurboJpegEncoder encoder;
  // While part 1 is on its way the camera moves on by three frames; part 2 goes out at once.
  ScriptedSink sink(2, [&](std::size_t chunk) {
    if (chunk == 1) {
      publish_frame(flat_frame({90, 90, 90}));
      publish_frame(flat_frame({160, 60, 200}));
      publish_frame(flat_frame(newest));
    }
  });

  generate(sink, encoder);

  ASSERT_EQ(sink.chunks.size(), 2u);
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(sink.chunks[0])), first), 2);
  // The two middle frames are skipped: the second part carries only the newest.
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(sink.chunks[1])), newest), 2);
}

// A viewer gets each frame once, as it comes; while the camera stalls it gets the last part
// again now and then, byte for byte, rather than as fast as it reads.
TEST(StreamLoop, SendsANewFrameAtOnceAndRepeatsTheLastPartOnlyWhileTheCameraStalls) {
  using namespace std::chrono_literals;
  const Colour newer{240, 128, 16};
  publish_frame(flat_frame(TEAL));
  // One promise per expected part; the sink fulfils them in order and ends the stream after the
  // third.
  std::vector<std::promise<std::string>> sent(3);
  class RecordingSink : public http::StreamSink {
   public:
    explicit RecordingSink(std::vector<std::promise<std::string>>& sent) : sent_(sent) {}
    bool send_chunk(std::string_view data) override {
      sent_[count_++].set_value(std::string(data));
      return count_ < sent_.size();
    }

   private:
    std::vector<std::promise<std::string>>& sent_;
    std::size_t count_ = 0;
  } sink(sent);
  std::vector<std::future<std::string>> parts;
  for (auto& part : sent) parts.push_back(part.get_future());
  std::thread stream([&sink] {
    TurboJpegEncoder encoder;
    generate(sink, encoder);
  });

  // Part 1 comes promptly because a frame is already published.
  ASSERT_EQ(parts[0].wait_for(5s), std::future_status::ready);
  // No new frame, so no second part may arrive within 300 ms.
  EXPECT_EQ(parts[1].wait_for(300ms), std::future_status::timeout) << "the same frame went out again at once";
  // Part 2 must still come within 5 s, as the repeat of the last part while the camera stalls.
  ASSERT_EQ(parts[1].wait_for(5s), std::future_status::ready) << "a stalled camera ended the stream's parts";
  const std::string first = parts[0].get();
  // The repeated part matches the first byte for byte.
  EXPECT_EQ(parts[1].get(), first);
  publish_frame(flat_frame(newer));
  ASSERT_EQ(parts[2].wait_for(5s), std::future_status::ready);
  // The newly published frame shows up in the third part.
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(parts[2].get())), newer), 2);
  stream.join();
}

TEST(StreamLoop, SendsNothingUntilTheFirstFrameExists) {
  // Clears the newest frame left by earlier tests, so generate starts with nothing to send.
  publish_frame(nullptr);
  std::promise<void> first_chunk;
  class SignallingSink : public http::StreamSink {
   public:
    explicit SignallingSink(std::promise<void>& sent) : sent_(sent) {}
    bool send_chunk(std::string_view) override {
      sent_.set_value();
      // Ends the stream after the first chunk, so the thread can be joined.
      return false;
    }

   private:
    std::promise<void>& sent_;
  } sink(first_chunk);
  std::future<void> sent = first_chunk.get_future();
  std::thread stream([&sink] {
    TurboJpegEncoder encoder;
    generate(sink, encoder);
  });

  // Nothing may be sent within 300 ms while no frame exists.
  EXPECT_EQ(sent.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);
  publish_frame(flat_frame(TEAL));
  EXPECT_EQ(sent.wait_for(std::chrono::seconds(5)), std::future_status::ready);
  stream.join();
}

TEST(StreamLoop, AFailedEncodingIsLoggedAndRetriedAtOnceWithoutSendingAnything) {
  publish_frame(flat_frame(TEAL));
  FailingEncoder encoder(3);
  ScriptedSink sink(1);
  testing_support::LogCapture capture;

  generate(sink, encoder);

  // Each failure logs this exact error record, and since the whole list is compared, nothing else
  // is logged.
  const log::Record failed{log::Level::error, "Failed to encode video frame to JPEG."};
  EXPECT_EQ(capture.records(), (std::vector<log::Record>{failed, failed, failed}));
  // Three failures, one success, and no encoding after the client has gone.
  EXPECT_EQ(encoder.calls, 4);
  ASSERT_EQ(sink.chunks.size(), 1u);
  EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(sink.chunks[0])), TEAL), 2);
}

// Four readers at once, and the camera moves on while they read: each frame is encoded once in
// all, and every part is the whole JPEG of a frame that was the newest, never an older one
// after a newer.
TEST(StreamLoop, ConcurrentStreamsShareOneEncodingPerFrame) {
  constexpr int STREAMS = 4;
  constexpr std::size_t PARTS = 2;
  const Colour first{10, 20, 30};
  const Colour second{240, 128, 16};
  const std::shared_ptr<const CameraFrame> first_frame = flat_frame(first);
  const std::shared_ptr<const CameraFrame> second_frame = flat_frame(second);
  publish_frame(first_frame);
  std::map<const CameraFrame*, int> encodings;
  std::mutex encodings_lock;
  // Counts the streams that have sent their first chunk; the one that brings it to STREAMS
  // publishes the second frame.
  std::atomic<int> streams_past_part_three{0};

  std::vector<std::unique_ptr<ScriptedSink>> sinks;
  for (int stream = 0; stream < STREAMS; ++stream) {
    // Every stream has sent its part of the first frame before the camera moves on.
    sinks.push_back(std::make_unique<ScriptedSink>(PARTS, [&](std::size_t chunk) {
      if (chunk != 1) return;
      // The fourth stream to finish chunk 1 publishes second_frame, so all four have sent the
      // first frame before the camera moves on.
      if (++streams_past_part_three == STREAMS) {
        publish_frame(second_frame);
      }
      // Each stream waits here until second_frame is the newest, so none asks for its second part
      // before the camera has moved on.
      while (take_latest_frame() != second_frame) {
        std::this_thread::yield();
      }
    }));
  }
  std::vector<std::thread> streams;
  for (int stream = 0; stream < STREAMS; ++stream) {
    // Each stream thread has its own encoder, but all of them share the counting map.
    streams.emplace_back([&, stream] {
      CountingEncoder encoder(encodings, encodings_lock);
      generate(*sinks[stream], encoder);
    });
  }
  for (std::thread& stream : streams) {
    stream.join();
  }

  // Four streams and two frames, yet each frame was encoded exactly once in all.
  EXPECT_EQ(encodings, (std::map<const CameraFrame*, int>{{first_frame.get(), 1}, {second_frame.get(), 1}}));
  for (const auto& sink : sinks) {
    ASSERT_EQ(sink->chunks.size(), PARTS);
    for (std::size_t chunk = 0; chunk < PARTS; ++chunk) {
      // Part 0 must show the first colour and part 1 the second.
      EXPECT_LE(largest_error(decode_jpeg(jpeg_of_part(sink->chunks[chunk])), chunk < 1 ? first : second), 2)
          << "part " << chunk;
    }
  }
}

}  // namespace
}  // namespace labeld::service
