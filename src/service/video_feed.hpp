#pragma once
// The live camera picture as a Motion JPEG stream.

#include <chrono>

#include "camera/jpeg_encoder.hpp"
#include "http/message.hpp"

namespace labeld::service {

inline constexpr std::chrono::seconds REPEAT_INTERVAL{1};

// The handler of "/video_feed": 503 without a camera, else a streamed answer that sends the
// newest frame as one part per chunk for as long as the client reads.
// Request thread; the stream runs on it too, when the server asks for the first chunk.
http::Response video_feed(const http::Request& request);

// The stream loop of one answer: sends nothing until a frame exists, then one part per chunk,
// each the newest frame as a JPEG, as soon as a frame newer than the last one sent is there.
// While no new frame comes (a stalled camera) the last part goes out again every
// REPEAT_INTERVAL, so that the client sees the stream is alive and a client that left is
// noticed. All streams share the part of a frame: `encoder` runs only for a frame that no
// stream has encoded yet, and every stream sends that one part. Returns when the client has
// gone; any other failure leaves it as an exception.
void generate(http::StreamSink& sink, camera::FrameEncoder& encoder);

}  // namespace labeld::service
