#pragma once
// Frames to stream, and reading and checking what a Motion JPEG stream sent.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "camera/camera_frame.hpp"

namespace labeld::testing_support {

// How every part of a Motion JPEG stream begins.
inline constexpr std::string_view STREAM_PART_HEAD = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";

struct Colour {
  std::uint8_t blue, green, red;
};

std::shared_ptr<const camera::CameraFrame> flat_frame(Colour colour);

struct DecodedJpeg {
  int width = 0;
  int height = 0;
  int subsampling = -1;
  std::vector<std::uint8_t> bgr;  // empty when the data does not decode
};

DecodedJpeg decode_jpeg(std::string_view jpeg);

// The largest difference of any decoded sample from `colour`; 256 when nothing decoded.
// JPEG keeps a flat colour to within a step or two.
int largest_error(const DecodedJpeg& decoded, Colour colour);

// The JPEG file inside one stream part, after checking the part's framing (a test failure
// and an empty result when it is wrong).
std::string_view jpeg_of_part(std::string_view part);

// The head and the first parts of a Motion JPEG answer, each part's JPEG alone.
struct StreamStart {
  int status = 0;
  std::string head;
  std::vector<std::string> jpegs;
};

// Sends `request` to 127.0.0.1:`port` and reads until `parts` whole parts of the chunked
// multipart answer have arrived, the server closes, or `timeout` passes; then hangs up.
// A part framed otherwise fails the test (jpeg_of_part).
StreamStart read_stream_start(std::string_view request, std::size_t parts, std::chrono::milliseconds timeout,
                              int port = 5000);

}  // namespace labeld::testing_support
