#pragma once
// The one frame format of the camera stream: what the capture thread publishes and every
// stream encodes.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>

namespace labeld::camera {

struct CameraFrame {
  static constexpr std::size_t WIDTH = 640;
  static constexpr std::size_t HEIGHT = 480;
  static constexpr std::size_t BYTES = WIDTH * HEIGHT * 3;
  // The size of one raw capture: R, G, B and an ignored byte per pixel.
  static constexpr std::size_t CAPTURE_BYTES = WIDTH * HEIGHT * 4;

  // Rows top to bottom, pixels left to right, blue, green, red per pixel, no padding.
  std::array<std::uint8_t, BYTES> bgr;
};

// A new frame from a raw capture of CAPTURE_BYTES packed R, G, B, X bytes. Frames are shared
// read-only once made, so a stream can encode one while the next is published.
// Throws std::invalid_argument when `rgbx` has the wrong size.
std::shared_ptr<const CameraFrame> frame_from_capture(std::span<const std::uint8_t> rgbx);

}  // namespace labeld::camera
