#include "camera/camera_frame.hpp"

#include <stdexcept>

namespace labeld::camera {
namespace {

// Kept free of aliasing and of branches so that the compiler turns it into shuffles; it runs
// on every captured frame.
void rgbx_to_bgr(const std::uint8_t* __restrict rgbx, std::uint8_t* __restrict bgr, std::size_t pixels) {
  for (std::size_t i = 0; i < pixels; ++i) {
    bgr[3 * i + 0] = rgbx[4 * i + 2];
    bgr[3 * i + 1] = rgbx[4 * i + 1];
    bgr[3 * i + 2] = rgbx[4 * i + 0];
  }
}

}  // namespace

std::shared_ptr<const CameraFrame> frame_from_capture(std::span<const std::uint8_t> rgbx) {
  if (rgbx.size() != CameraFrame::CAPTURE_BYTES) {
    throw std::invalid_argument("a raw capture must hold 640 x 480 pixels of 4 bytes");
  }
  // Every byte is written below, so the pixels are left uninitialised here.
  auto frame = std::make_shared_for_overwrite<CameraFrame>();
  rgbx_to_bgr(rgbx.data(), frame->bgr.data(), CameraFrame::WIDTH * CameraFrame::HEIGHT);
  return frame;
}

}  // namespace labeld::camera
