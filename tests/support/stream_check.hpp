#pragma once
// Frames to stream and checks of what a stream sent, for the stream tests.

#include <cstdint>
#include <memory>
#include <string_view>
#include <vector>

#include "camera/camera_frame.hpp"

namespace labeld::testing_support {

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

}  // namespace labeld::testing_support
