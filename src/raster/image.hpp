#pragma once
// Pixel buffers shared by every raster operation: tightly packed rows, top to bottom,
// `Channels` interleaved 8-bit samples per pixel.

#include <array>
#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

namespace labeld::raster {

// Refuses sizes whose buffer could not be addressed or would exhaust memory; callers
// that need a tighter cap (the label, the canvas) check before they get here.
inline constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{1} << 32;

template <int Channels>
struct Image {
  static constexpr int channels = Channels;

  int width = 0;
  int height = 0;
  std::vector<std::uint8_t> pixels;

  Image() = default;
  Image(int w, int h) : width(w), height(h), pixels(checked_size(w, h)) {}
  Image(int w, int h, std::uint8_t fill) : width(w), height(h), pixels(checked_size(w, h), fill) {}

  std::size_t stride() const { return static_cast<std::size_t>(width) * Channels; }
  std::uint8_t* row(int y) { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
  const std::uint8_t* row(int y) const { return pixels.data() + static_cast<std::size_t>(y) * stride(); }
  std::uint8_t* at(int x, int y) { return row(y) + static_cast<std::size_t>(x) * Channels; }
  const std::uint8_t* at(int x, int y) const { return row(y) + static_cast<std::size_t>(x) * Channels; }

  friend bool operator==(const Image&, const Image&) = default;

  static std::size_t checked_size(int w, int h) {
    if (w < 0 || h < 0) throw std::length_error("negative image size");
    const auto bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * Channels;
    if (bytes > MAX_IMAGE_BYTES) throw std::length_error("image too large to allocate");
    return bytes;
  }
};

// 8-bit grey: 0 black, 255 white.
using GreyImage = Image<1>;
// 8-bit RGBA with straight (not premultiplied) alpha.
using RgbaImage = Image<4>;

// One RGBA colour, straight alpha: {red, green, blue, alpha}.
using RgbaPixel = std::array<std::uint8_t, 4>;

// The background of every element image: white that covers nothing.
inline constexpr RgbaPixel TRANSPARENT_WHITE{255, 255, 255, 0};

// A rectangle of whole pixels: left and upper inclusive, right and lower exclusive.
struct PixelBox {
  int left = 0;
  int upper = 0;
  int right = 0;
  int lower = 0;

  int width() const { return right - left; }
  int height() const { return lower - upper; }
  friend bool operator==(const PixelBox&, const PixelBox&) = default;
};

// One bit per pixel, kept unpacked as one byte per pixel holding 0 (black, a dot)
// or 255 (white); packing into printer rows happens where the bytes leave the program.
struct BitImage {
  GreyImage dots;
};

}  // namespace labeld::raster
