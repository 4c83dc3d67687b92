#pragma once
// Pixel buffers shared by every raster operation: tightly packed rows, top to bottom,
// `Channels` interleaved 8-bit samples per pixel.

#include <algorithm>
#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <new>
#include <stdexcept>
#include <type_traits>
#include <utility>
#include <vector>

namespace labeld::raster {

// Leaves new elements of a vector uninitialised: a buffer that is about to be overwritten
// in full is not zero-filled first, which for a large image costs as much as writing it
// and happens on one thread where the writing is spread over several.
template <typename T>
struct UninitialisedAllocator : std::allocator<T> {
  template <typename U>
  struct rebind {
    using other = UninitialisedAllocator<U>;
  };
  UninitialisedAllocator() = default;
  template <typename U>
  UninitialisedAllocator(const UninitialisedAllocator<U>&) noexcept {}

  template <typename U>
  void construct(U* place) noexcept(std::is_nothrow_default_constructible_v<U>) {
    ::new (static_cast<void*>(place)) U;
  }
  template <typename U, typename... Args>
  void construct(U* place, Args&&... args) {
    std::allocator_traits<std::allocator<T>>::construct(*this, place, std::forward<Args>(args)...);
  }
};

using PixelBytes = std::vector<std::uint8_t, UninitialisedAllocator<std::uint8_t>>;

// A pixel buffer compares with a plain byte vector, the form expected pixels are written in.
inline bool operator==(const PixelBytes& pixels, const std::vector<std::uint8_t>& bytes) {
  return std::equal(pixels.begin(), pixels.end(), bytes.begin(), bytes.end());
}

// Chooses the constructor that leaves the pixels unset, for a result whose every pixel is
// written before anyone reads it.
struct Unset {};
inline constexpr Unset UNSET{};

// Refuses sizes whose buffer could not be addressed or would exhaust memory; callers
// that need a tighter cap (the label, the canvas) check before they get here.
inline constexpr std::size_t MAX_IMAGE_BYTES = std::size_t{1} << 32;

template <int Channels>
struct Image {
  static constexpr int channels = Channels;

  int width = 0;
  int height = 0;
  PixelBytes pixels;

  Image() = default;
  // All pixels 0.
  Image(int w, int h) : width(w), height(h), pixels(checked_size(w, h), 0) {}
  Image(int w, int h, Unset) : width(w), height(h), pixels(checked_size(w, h)) {}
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
