/*
 * Helpers for the camera module: ordering camera identifiers, picking a colour space by stream
 * size, deciding on start controls, and measuring and copying rows that lie a stride apart.
 */
#include "camera/libcamera/camera_choice.hpp"

#include <algorithm>
#include <cstring>
#include <limits>
#include <numeric>

namespace labeld::camera {
namespace {

// Wider or taller than this counts as high definition, which uses the HD colour space.
constexpr unsigned HD_WIDTH = 1280;
constexpr unsigned HD_HEIGHT = 720;

}  // namespace

bool is_usb_camera(std::string_view id) { return id.find("/usb") != std::string_view::npos; }

std::vector<std::size_t> camera_order(std::span<const std::string> ids) {
  std::vector<std::size_t> order(ids.size());
  std::iota(order.begin(), order.end(), std::size_t{0});
  std::stable_sort(order.begin(), order.end(), [ids](std::size_t a, std::size_t b) {
    const bool usb_a = is_usb_camera(ids[a]);
    const bool usb_b = is_usb_camera(ids[b]);
    if (usb_a != usb_b) {
      // Non-USB sorts first. For ids {"/usb1", "a", "b"} the order is {2, 1, 0}: "b" then "a" in
      // descending order, then the USB camera.
      return !usb_a;
    }
    return ids[a] > ids[b];
  });
  return order;
}

VideoPlan plan_video_configuration(unsigned width, unsigned height) {
  // Below 1280 wide or 720 tall gives Smpte170m: 640x480 gets Smpte170m, 1280x720 gets Rec709.
  const ColourSpace colour_space =
      (width < HD_WIDTH || height < HD_HEIGHT) ? ColourSpace::Smpte170m : ColourSpace::Rec709;
  return VideoPlan{width, height, VIDEO_BUFFER_COUNT, colour_space};
}

bool wants_start_controls(bool offers_noise_reduction, bool offers_frame_duration_limits) {
  return offers_noise_reduction && offers_frame_duration_limits;
}

std::size_t frame_extent(std::size_t stride, std::size_t row_bytes, std::size_t rows) {
  if (rows == 0) {
    return 0;
  }
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  // Tests stride * (rows - 1) + row_bytes <= MAX by dividing first, so the test itself cannot
  // overflow; a zero stride skips the division.
  if (stride != 0 && rows - 1 > (MAX - row_bytes) / stride) {
    return 0;
  }
  return stride * (rows - 1) + row_bytes;
}

void copy_rows(const std::uint8_t* source, std::size_t stride, std::size_t row_bytes, std::size_t rows,
               std::uint8_t* target) {
  // Packed source rows are copied as one block.
  if (stride == row_bytes) {
    std::memcpy(target, source, row_bytes * rows);
    return;
  }
  for (std::size_t row = 0; row < rows; ++row) {
    std::memcpy(target + row * row_bytes, source + row * stride, row_bytes);
  }
}

}  // namespace labeld::camera
