#include "support/stream_check.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <cstdlib>

namespace labeld::testing_support {
namespace {

constexpr std::string_view PART_HEAD = "--frame\r\nContent-Type: image/jpeg\r\n\r\n";

}  // namespace

std::shared_ptr<const camera::CameraFrame> flat_frame(Colour colour) {
  auto frame = std::make_shared<camera::CameraFrame>();
  for (std::size_t i = 0; i < frame->bgr.size(); i += 3) {
    frame->bgr[i] = colour.blue;
    frame->bgr[i + 1] = colour.green;
    frame->bgr[i + 2] = colour.red;
  }
  return frame;
}

DecodedJpeg decode_jpeg(std::string_view jpeg) {
  DecodedJpeg decoded;
  tjhandle decoder = tjInitDecompress();
  const auto* data = reinterpret_cast<const unsigned char*>(jpeg.data());
  int colourspace = 0;
  if (tjDecompressHeader3(decoder, data, jpeg.size(), &decoded.width, &decoded.height, &decoded.subsampling,
                          &colourspace) == 0) {
    decoded.bgr.resize(static_cast<std::size_t>(decoded.width) * decoded.height * 3);
    if (tjDecompress2(decoder, data, jpeg.size(), decoded.bgr.data(), decoded.width, 0, decoded.height, TJPF_BGR,
                      0) != 0) {
      decoded.bgr.clear();
    }
  }
  tjDestroy(decoder);
  return decoded;
}

int largest_error(const DecodedJpeg& decoded, Colour colour) {
  if (decoded.bgr.empty()) {
    return 256;
  }
  int largest = 0;
  for (std::size_t i = 0; i < decoded.bgr.size(); i += 3) {
    largest = std::max({largest, std::abs(decoded.bgr[i] - colour.blue), std::abs(decoded.bgr[i + 1] - colour.green),
                        std::abs(decoded.bgr[i + 2] - colour.red)});
  }
  return largest;
}

std::string_view jpeg_of_part(std::string_view part) {
  if (!part.starts_with(PART_HEAD) || !part.ends_with("\r\n")) {
    ADD_FAILURE() << "part not framed as expected: " << part.substr(0, 60);
    return {};
  }
  return part.substr(PART_HEAD.size(), part.size() - PART_HEAD.size() - 2);
}

}  // namespace labeld::testing_support
