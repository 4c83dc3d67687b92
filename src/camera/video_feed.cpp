/*
 * Serves the camera as a multipart stream of JPEG pictures. video_feed answers 503 when no camera
 * is available; otherwise it hands the response a callback that runs generate. generate encodes
 * each latest frame and sends it as one part until the sink refuses a chunk.
 */
#include "camera/video_feed.hpp"

#include <chrono>
#include <string>
#include <string_view>
#include <thread>

#include "camera/camera.hpp"
#include "log/log.hpp"

namespace labeld::camera {
namespace {

constexpr std::string_view PART_HEAD = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
constexpr std::string_view PART_TAIL = "\r\n";
// When no frame is ready, generate waits this long before asking again instead of spinning.
constexpr auto NO_FRAME_PAUSE = std::chrono::milliseconds(50);

}  // namespace

http::Response video_feed(const http::Request& /*request*/) {
  http::Response response;
  if (!camera_available()) {
    response.status = 503;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = "Camera not available";
    return response;
  }
  response.headers.emplace_back("Content-Type", "multipart/x-mixed-replace; boundary=frame");
  response.stream = [](http::StreamSink& sink) {
    // Made when the stream starts, so that a HEAD request never holds an encoder.
    TurboJpegEncoder encoder;
    generate(sink, encoder);
  };
  return response;
}

void generate(http::StreamSink& sink, FrameEncoder& encoder) {
  // Reused for every part, so its buffer grows once rather than being allocated per frame.
  std::string part;
  for (;;) {
    const std::shared_ptr<const CameraFrame> frame = take_latest_frame();
    if (!frame) {
      std::this_thread::sleep_for(NO_FRAME_PAUSE);
      continue;
    }
    const std::optional<std::string_view> jpeg = encoder.encode(*frame);
    if (!jpeg) {
      log::error("Failed to encode video frame to JPEG.");
      // A frame that fails to encode is dropped without sending anything, and the loop goes on to
      // the next one.
      continue;
    }
    part.assign(PART_HEAD);
    part.append(*jpeg);
    part.append(PART_TAIL);
    // A refused chunk is the only way out of the loop.
    if (!sink.send_chunk(part)) {
      return;
    }
  }
}

}  // namespace labeld::camera
