#include "raster/convert.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace labeld::raster {

GreyImage luma(const RgbaImage& image) {
  GreyImage grey(image.width, image.height);
  const std::uint8_t* in = image.pixels.data();
  for (auto& out : grey.pixels) {
    out = luma_of(in);
    in += 4;
  }
  return grey;
}

namespace {

// Alpha of pixel x in a row: every Channels-th byte from the last channel.
template <int Channels>
inline bool covered(const std::uint8_t* row, int x) {
  return row[static_cast<std::size_t>(x) * Channels + (Channels - 1)] != 0;
}

template <int Channels>
bool row_is_empty(const Image<Channels>& image, int y) {
  const std::uint8_t* row = image.row(y);
  for (int x = 0; x < image.width; ++x) {
    if (covered<Channels>(row, x)) return false;
  }
  return true;
}

template <int Channels>
std::optional<PixelBox> content_box_of(const Image<Channels>& image) {
  int upper = 0;
  while (upper < image.height && row_is_empty(image, upper)) ++upper;
  if (upper == image.height) return std::nullopt;
  int lower = image.height;
  while (row_is_empty(image, lower - 1)) --lower;

  // Columns: each row only needs looking at left of the leftmost ink found so far and
  // right of the rightmost.
  int left = image.width;
  int right = 0;
  for (int y = upper; y < lower; ++y) {
    const std::uint8_t* row = image.row(y);
    for (int x = 0; x < left; ++x) {
      if (covered<Channels>(row, x)) {
        left = x;
        break;
      }
    }
    for (int x = image.width - 1; x >= right; --x) {
      if (covered<Channels>(row, x)) {
        right = x + 1;
        break;
      }
    }
  }
  return PixelBox{left, upper, right, lower};
}

}  // namespace

std::optional<PixelBox> content_box(const RgbaImage& image) { return content_box_of(image); }

std::optional<PixelBox> content_box(const GreyImage& coverage) { return content_box_of(coverage); }

}  // namespace labeld::raster
