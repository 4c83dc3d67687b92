#pragma once
// The choices the camera module makes from what libcamera reports, kept free of libcamera
// so that they can be tested on a machine without a camera.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace labeld::camera {

// Whether a libcamera camera identifier names a camera on USB.
bool is_usb_camera(std::string_view id);

// The positions in `ids` in the order cameras are numbered: cameras not on USB first, then
// those on USB; within each group by identifier, descending.
std::vector<std::size_t> camera_order(std::span<const std::string> ids);

enum class ColourSpace { Smpte170m, Rec709 };

inline constexpr unsigned VIDEO_BUFFER_COUNT = 6;
// Both limits of FrameDurationLimits, in microseconds: a fixed rate of about 30 frames a second.
inline constexpr std::int64_t FRAME_DURATION_US = 33333;

struct VideoPlan {
  unsigned width;
  unsigned height;
  unsigned buffer_count;
  ColourSpace colour_space;
};

// The video configuration for a stream of `width` x `height`.
VideoPlan plan_video_configuration(unsigned width, unsigned height);

// Whether the start controls (noise reduction Fast, fixed frame duration) are set: only when
// the camera offers both.
bool wants_start_controls(bool offers_noise_reduction, bool offers_frame_duration_limits);

// The bytes a buffer must span to hold `rows` rows of `row_bytes`, lines `stride` apart; zero
// when that does not fit in size_t.
std::size_t frame_extent(std::size_t stride, std::size_t row_bytes, std::size_t rows);

// Copies `rows` rows of `row_bytes` from `source`, lines `stride` apart, into `target` packed.
void copy_rows(const std::uint8_t* source, std::size_t stride, std::size_t row_bytes, std::size_t rows,
               std::uint8_t* target);

}  // namespace labeld::camera
