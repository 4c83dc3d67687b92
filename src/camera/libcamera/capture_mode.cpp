/*
 * Picks a capture mode by ranking every offered format and size against the target with a
 * lexicographic tuple. It then plans how each frame becomes the target: the centre crop with the
 * target's aspect ratio, with even edges for YCbCr, and for MJPEG the smallest decoder scale whose
 * crop still covers the target. plane_layouts gives each plane's memory extent for a mode, and
 * describe_conversion turns a plan into one log line. Ranking, cropping and scaling multiply sizes
 * in 64 bits.
 */
#include "camera/libcamera/capture_mode.hpp"

#include <algorithm>
#include <cstdint>
#include <tuple>

namespace labeld::camera {
namespace {

std::uint64_t area(FrameSize size) { return std::uint64_t{size.width} * size.height; }

bool covers(FrameSize size, FrameSize target) { return size.width >= target.width && size.height >= target.height; }

bool same_aspect(FrameSize size, FrameSize target) {
  // Compares ratios by cross-multiplying, without division: 1280x960 has the ratio of 640x480,
  // since 1280 * 480 == 960 * 640.
  return std::uint64_t{size.width} * target.height == std::uint64_t{size.height} * target.width;
}

// Lower is better: how well the size fits, then which of the equally fitting sizes, then which
// format.
using Rank = std::tuple<int, std::int64_t, int>;

Rank rank(CaptureMode mode, FrameSize target) {
  const auto size_area = static_cast<std::int64_t>(area(mode.size));
  if (mode.size == target) {
    // Indexed by the enumerator's value, so both tables follow the enum's order; at the target
    // size uncompressed R, G, B, X ranks best and MJPEG worst.
    constexpr int AT_TARGET[] = {0, 1, 2, 3, 4};  // Xbgr8888, Yuyv, Nv12, Yuv420, Mjpeg
    return {0, 0, AT_TARGET[static_cast<int>(mode.layout)]};
  }
  if (covers(mode.size, target)) {
    // Above the target, the same aspect ratio ranks before a different one, then the smaller area
    // wins, then MJPEG before the rest. For a 640x480 target, 1280x960 MJPEG ranks {1, 1228800,
    // 0}.
    constexpr int ABOVE_TARGET[] = {1, 2, 3, 4, 0};
    return {same_aspect(mode.size, target) ? 1 : 2, size_area, ABOVE_TARGET[static_cast<int>(mode.layout)]};
  }
  // Sizes that do not cover the target rank last; the negated area makes the largest of them best.
  return {3, -size_area, static_cast<int>(mode.layout)};
}

// The centre part of `size` with the aspect ratio of `target`. `even`: with even edges, so that
// it never splits the pixels that share their colour in YUV formats.
Rectangle centre_crop(FrameSize size, FrameSize target, bool even) {
  std::uint64_t width = size.width;
  std::uint64_t height = size.height;
  // Keeps the full height when the size is wider than the target, else the full width. Example:
  // 1920x1080 for 640x480 gives width 1080 * 640 / 480 = 1440 and x = 240, so the crop is
  // 1440x1080 at (240, 0).
  if (width * target.height > height * target.width) {
    width = height * target.width / target.height;
  } else {
    height = width * target.height / target.width;
  }
  // Clearing bit 0 rounds sizes and offsets down to even; without `even` the mask keeps every bit.
  const std::uint64_t mask = even ? ~std::uint64_t{1} : ~std::uint64_t{0};
  width &= mask;
  height &= mask;
  const auto x = static_cast<unsigned>(((size.width - width) / 2) & mask);
  const auto y = static_cast<unsigned>(((size.height - height) / 2) & mask);
  return {x, y, static_cast<unsigned>(width), static_cast<unsigned>(height)};
}

unsigned scaled(unsigned length, DecodeScale scale) {
  // Rounds up: 641 at 1/2 gives (641 + 1) / 2 = 321.
  return static_cast<unsigned>(
      (std::uint64_t{length} * static_cast<unsigned>(scale.numerator) + static_cast<unsigned>(scale.denominator) - 1) /
      static_cast<unsigned>(scale.denominator));
}

std::string text(FrameSize size) { return std::to_string(size.width) + "x" + std::to_string(size.height); }

}  // namespace

const char* layout_name(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Xbgr8888:
      return "XBGR8888";
    case PixelLayout::Yuyv:
      return "YUYV";
    case PixelLayout::Nv12:
      return "NV12";
    case PixelLayout::Yuv420:
      return "YUV420";
    case PixelLayout::Mjpeg:
      return "MJPEG";
  }
  return "?";
}

std::optional<CaptureMode> choose_capture_mode(std::optional<CaptureMode> validated,
                                               std::span<const OfferedFormat> offered, FrameSize target) {
  // A validated mode at the exact size that needs no decoding is returned without looking at the
  // offers.
  if (validated && validated->size == target && validated->layout != PixelLayout::Mjpeg) {
    return validated;
  }
  // Otherwise the validated mode is the first candidate, and only a strictly lower rank replaces
  // the best, so on a tie the earlier candidate stays.
  std::optional<CaptureMode> best = validated;
  for (const OfferedFormat& format : offered) {
    if (!format.layout) continue;
    for (const FrameSize size : format.sizes) {
      // Smaller than a pixel pair cannot be cut to even edges.
      if (size.width < 2 || size.height < 2) continue;
      const CaptureMode mode{*format.layout, size};
      if (!best || rank(mode, target) < rank(*best, target)) {
        best = mode;
      }
    }
  }
  return best;
}

std::vector<PlaneLayout> plane_layouts(CaptureMode mode, std::size_t stride) {
  const std::size_t width = mode.size.width;
  const std::size_t height = mode.size.height;
  // Chroma sizes round up, so width 641 gives 321 chroma columns.
  const std::size_t chroma_width = (width + 1) / 2;
  const std::size_t chroma_height = (height + 1) / 2;
  switch (mode.layout) {
    case PixelLayout::Xbgr8888:
      return {{stride, width * 4, height}};
    case PixelLayout::Yuyv:
      // YUYV holds four bytes for each pixel pair.
      return {{stride, chroma_width * 4, height}};
    case PixelLayout::Nv12:
      return {{stride, width, height}, {stride, chroma_width * 2, chroma_height}};
    case PixelLayout::Yuv420:
      // The chroma planes are taken to lie at half the luma stride.
      return {{stride, width, height},
              {stride / 2, chroma_width, chroma_height},
              {stride / 2, chroma_width, chroma_height}};
    case PixelLayout::Mjpeg:
      return {{1, 1, 1}};
  }
  return {};
}

ConversionPlan plan_conversion(CaptureMode mode, FrameSize target, std::span<const DecodeScale> decode_scales) {
  // Starts at scale 1/1, with the decoded size equal to the capture size and the centre crop of
  // it; plans for layouts other than MJPEG end here.
  ConversionPlan plan{mode, target, DecodeScale{}, mode.size, centre_crop(mode.size, target, is_ycbcr(mode.layout))};
  if (mode.layout != PixelLayout::Mjpeg) {
    return plan;
  }
  std::vector<DecodeScale> scales(decode_scales.begin(), decode_scales.end());
  // Ascending by value, compared by cross-multiplying, so the first scale that covers the target
  // is the smallest. For 1280x960 to 640x480 with scales 1/8 to 1: 1/8 gives 160x120, 1/4 gives
  // 320x240, and 1/2 gives 640x480, the first that covers.
  std::sort(scales.begin(), scales.end(), [](DecodeScale a, DecodeScale b) {
    return std::int64_t{a.numerator} * b.denominator < std::int64_t{b.numerator} * a.denominator;
  });
  for (const DecodeScale scale : scales) {
    const FrameSize decoded{scaled(mode.size.width, scale), scaled(mode.size.height, scale)};
    const Rectangle crop = centre_crop(decoded, target, false);
    // When no scale covers the target, the plan keeps full-size decoding and its crop.
    if (crop.width >= target.width && crop.height >= target.height) {
      plan.decode_scale = scale;
      plan.decoded = decoded;
      plan.crop = crop;
      break;
    }
  }
  return plan;
}

std::string describe_conversion(const ConversionPlan& plan) {
  std::string line = std::string("the camera delivers ") + layout_name(plan.mode.layout) + " " + text(plan.mode.size);
  std::vector<std::string> steps;
  if (plan.mode.layout == PixelLayout::Mjpeg) {
    steps.push_back(plan.decoded == plan.mode.size ? "decoded" : "decoded at " + text(plan.decoded));
  } else if (is_ycbcr(plan.mode.layout)) {
    steps.push_back("converted to R, G, B, X");
  }
  // A crop that equals the decoded size is not listed as a step.
  if (FrameSize{plan.crop.width, plan.crop.height} != plan.decoded) {
    steps.push_back("cropped to " + text({plan.crop.width, plan.crop.height}));
  }
  if (plan.scaled()) {
    steps.push_back("scaled to " + text(plan.target));
  }
  if (steps.empty()) {
    return line + "; frames are used as they are";
  }
  line += "; each frame is ";
  for (std::size_t step = 0; step < steps.size(); ++step) {
    // Joins the steps as "a, b and c".
    if (step > 0) line += step + 1 == steps.size() ? " and " : ", ";
    line += steps[step];
  }
  return line;
}

}  // namespace labeld::camera
