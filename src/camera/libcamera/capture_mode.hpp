#pragma once
// Which of the modes a camera offers the module captures in, and how a frame of that mode
// becomes the requested R, G, B, X picture. Free of libcamera, so that every choice can be
// tested on a machine without a camera.

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace labeld::camera {

// The pixel formats the module turns into R, G, B, X, named as libcamera names them.
enum class PixelLayout {
  Xbgr8888,  // R, G, B, X bytes: used as they are
  Yuyv,      // 4:2:2, Y0 U Y1 V for each two pixels
  Nv12,      // 4:2:0, a Y plane, then one plane of U V pairs
  Yuv420,    // 4:2:0, Y, U and V planes
  Mjpeg,     // one JPEG picture per frame
};

const char* layout_name(PixelLayout layout);

// Whether frames of `layout` are YCbCr, which the module converts pixel pair by pixel pair.
constexpr bool is_ycbcr(PixelLayout layout) {
  return layout == PixelLayout::Yuyv || layout == PixelLayout::Nv12 || layout == PixelLayout::Yuv420;
}

struct FrameSize {
  unsigned width = 0;
  unsigned height = 0;
  bool operator==(const FrameSize&) const = default;
};

struct CaptureMode {
  PixelLayout layout;
  FrameSize size;
  bool operator==(const CaptureMode&) const = default;
};

// A pixel format a camera stream offers, with its sizes; no layout when the module cannot
// convert it.
struct OfferedFormat {
  std::optional<PixelLayout> layout;
  std::vector<FrameSize> sizes;
};

// The mode to capture in for pictures of `target`. `validated` is what the camera's validation
// made of a request for XBGR8888 at `target` (no layout when it chose a format the module
// cannot convert); it is kept when it has the target size and needs no decoding. Otherwise,
// among the offered modes and `validated`: the target size itself; else the smallest mode of
// the target's aspect ratio that covers it; else the smallest that covers it; else the
// largest. At the target size uncompressed formats come first (no decoding); above it MJPEG
// does, since a camera sends large uncompressed frames slowly over USB. Empty when nothing is
// convertible.
std::optional<CaptureMode> choose_capture_mode(std::optional<CaptureMode> validated,
                                               std::span<const OfferedFormat> offered, FrameSize target);

// Where a mode's picture lies in memory: one entry per plane.
struct PlaneLayout {
  std::size_t stride;     // bytes from one line to the next
  std::size_t row_bytes;  // bytes of picture in a line
  std::size_t rows;
};

// The planes of a frame of `mode` whose first plane has lines `stride` bytes apart. MJPEG has
// one plane of unknown length: its row_bytes and rows are 1, the least a frame can hold.
std::vector<PlaneLayout> plane_layouts(CaptureMode mode, std::size_t stride);

struct Rectangle {
  unsigned x = 0;
  unsigned y = 0;
  unsigned width = 0;
  unsigned height = 0;
  bool operator==(const Rectangle&) const = default;
};

// A scale TurboJPEG can decode at, numerator / denominator.
struct DecodeScale {
  int numerator = 1;
  int denominator = 1;
  bool operator==(const DecodeScale&) const = default;
};

// How each frame of a mode becomes the target picture: decoded (MJPEG at `decode_scale`, giving
// `decoded`; other layouts keep their size), cut to `crop`, the centre part with the target's
// aspect ratio, and scaled from there to the target when the sizes differ.
struct ConversionPlan {
  CaptureMode mode;
  FrameSize target;
  DecodeScale decode_scale;
  FrameSize decoded;
  Rectangle crop;

  bool scaled() const { return crop.width != target.width || crop.height != target.height; }
};

// `decode_scales`: the scales the JPEG decoder offers (any order); MJPEG is decoded at the
// smallest whose crop still covers the target, the others at full size.
ConversionPlan plan_conversion(CaptureMode mode, FrameSize target, std::span<const DecodeScale> decode_scales);

// One line for the log: what the camera delivers and what becomes of each frame.
std::string describe_conversion(const ConversionPlan& plan);

}  // namespace labeld::camera
