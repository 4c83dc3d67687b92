#include "raster/dither.hpp"

#include <algorithm>
#include <cstdint>
#include <utility>
#include <vector>

namespace labeld::raster {

namespace {

// Values are carried in sixteenths so that the four shares of an error add up to the
// whole error exactly: three are rounded down, the right neighbour takes the remainder.
constexpr int ONE = 16;
constexpr int WHITE = 255;
// Midpoint between black and white in sixteenths (127.5 x 16).
constexpr int MIDPOINT = WHITE * ONE / 2;

// Floor division by 16 for negative errors too (arithmetic shift is defined since C++20).
constexpr int sixteenths_of(int error, int weight) { return (error * weight) >> 4; }

}  // namespace

BitImage floyd_steinberg(const GreyImage& image) {
  const int width = image.width;
  BitImage result{GreyImage(image.width, image.height)};
  // One slot of padding on each side keeps the neighbour writes branch-free; the
  // padding's contents are never read back into the image.
  std::vector<int> current(static_cast<std::size_t>(width) + 2, 0);
  std::vector<int> next(static_cast<std::size_t>(width) + 2, 0);

  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.row(y);
    std::uint8_t* out = result.dots.row(y);
    int carry_right = 0;
    for (int x = 0; x < width; ++x) {
      const int value = in[x] * ONE + current[x + 1] + carry_right;
      const bool white = value >= MIDPOINT;
      out[x] = white ? WHITE : 0;
      const int error = value - (white ? WHITE * ONE : 0);
      const int below_left = sixteenths_of(error, 3);
      const int below = sixteenths_of(error, 5);
      const int below_right = sixteenths_of(error, 1);
      carry_right = error - below_left - below - below_right;
      next[x] += below_left;
      next[x + 1] += below;
      next[x + 2] += below_right;
    }
    std::swap(current, next);
    std::fill(next.begin(), next.end(), 0);
  }
  return result;
}

}  // namespace labeld::raster
