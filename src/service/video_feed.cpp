#include "service/video_feed.hpp"

#include <cstdint>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>

#include "camera/camera.hpp"
#include "log/log.hpp"

namespace labeld::service {
namespace {

constexpr std::string_view PART_HEAD = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";
constexpr std::string_view PART_TAIL = "\r\n";

// The part of the frame encoded last. The bytes of an encoding depend on the frame alone, so
// every stream can send the same part: a frame is encoded once, by the first stream that asks
// for it, instead of once per part and stream.
struct SharedPart {
  std::mutex lock;
  std::uint64_t frame_number = 0;  // of the frame `part` shows
  std::shared_ptr<const std::string> part;
};

// Never destroyed, like the frame slot: open streams may still use it at exit.
SharedPart& shared_part() {
  static SharedPart* const part = new SharedPart;
  return *part;
}

struct NewestPart {
  bool frame_exists;
  std::uint64_t frame_number;
  std::shared_ptr<const std::string> part;  // null when there is no frame or its encoding failed
};

// The part of the newest frame, encoded by `encoder` unless a stream already did. The lock is
// held while encoding, so that streams asking for the same frame wait for that one encoding
// rather than make their own; the frame is taken under it too, so that a stream that took a
// frame just before a newer one came never encodes the older one again after another stream
// moved on.
NewestPart newest_part(camera::FrameEncoder& encoder) {
  SharedPart& shared = shared_part();
  const std::lock_guard lock(shared.lock);
  const camera::NumberedFrame newest = camera::take_latest_numbered_frame();
  if (!newest.frame) {
    return {false, 0, nullptr};
  }
  if (shared.part && shared.frame_number == newest.number) {
    return {true, newest.number, shared.part};
  }
  const std::optional<std::string_view> jpeg = encoder.encode(*newest.frame);
  if (!jpeg) {
    return {true, newest.number, nullptr};
  }
  auto part = std::make_shared<std::string>();
  part->reserve(PART_HEAD.size() + jpeg->size() + PART_TAIL.size());
  part->append(PART_HEAD).append(*jpeg).append(PART_TAIL);
  shared.frame_number = newest.number;
  shared.part = part;
  return {true, newest.number, std::move(part)};
}

}  // namespace

http::Response video_feed(const http::Request& /*request*/) {
  http::Response response;
  if (!camera::camera_available()) {
    response.status = 503;
    response.headers.emplace_back("Content-Type", "text/plain; charset=utf-8");
    response.body = "Camera not available";
    return response;
  }
  response.headers.emplace_back("Content-Type", "multipart/x-mixed-replace; boundary=frame");
  response.stream = [](http::StreamSink& sink) {
    // Made when the stream starts, so that a HEAD request never holds an encoder.
    camera::TurboJpegEncoder encoder;
    generate(sink, encoder);
  };
  return response;
}

void generate(http::StreamSink& sink, camera::FrameEncoder& encoder) {
  // Frame numbers start at 1, so 0 stands for nothing sent yet.
  std::uint64_t sent = 0;
  for (;;) {
    camera::wait_for_frame_other_than(sent, REPEAT_INTERVAL);
    const NewestPart newest = newest_part(encoder);
    if (!newest.frame_exists) {
      continue;
    }
    if (!newest.part) {
      log::error("Failed to encode video frame to JPEG.");
      continue;
    }
    if (!sink.send_chunk(*newest.part)) {
      return;
    }
    sent = newest.frame_number;
  }
}

}  // namespace labeld::service
