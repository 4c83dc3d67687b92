#include "camera/camera_frame.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <stdexcept>
#include <vector>

namespace labeld::camera {
namespace {

// Channel values that differ per pixel and per channel, so that a swapped channel or a
// pixel read from the wrong place shows.
std::uint8_t sample(std::size_t pixel, std::size_t channel) {
  return static_cast<std::uint8_t>((pixel * (channel + 3) + channel * 71) % 251);
}

TEST(FrameFromCapture, TakesBlueGreenRedFromTheThirdSecondAndFirstByteAndDropsTheFourth) {
  const std::size_t pixels = CameraFrame::WIDTH * CameraFrame::HEIGHT;
  std::vector<std::uint8_t> rgbx(CameraFrame::CAPTURE_BYTES);
  for (std::size_t p = 0; p < pixels; ++p) {
    for (std::size_t c = 0; c < 4; ++c) {
      rgbx[p * 4 + c] = sample(p, c);
    }
  }

  const std::shared_ptr<const CameraFrame> frame = frame_from_capture(rgbx);

  std::size_t wrong = 0;
  for (std::size_t p = 0; p < pixels; ++p) {
    const std::uint8_t* bgr = frame->bgr.data() + p * 3;
    if (bgr[0] != sample(p, 2) || bgr[1] != sample(p, 1) || bgr[2] != sample(p, 0)) {
      ++wrong;
    }
  }
  EXPECT_EQ(wrong, 0u);
}

TEST(FrameFromCapture, RefusesACaptureOfAnotherSize) {
  for (const std::size_t size : {std::size_t{0}, CameraFrame::CAPTURE_BYTES - 4, CameraFrame::BYTES}) {
    const std::vector<std::uint8_t> rgbx(size);
    EXPECT_THROW(frame_from_capture(rgbx), std::invalid_argument) << size;
  }
}

}  // namespace
}  // namespace labeld::camera
