#include "raster/convert.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>

namespace labeld::raster {

namespace {

// Weights of the luma sum in thousandths; they add up to 1000, so grey stays grey.
constexpr unsigned RED_WEIGHT = 299;
constexpr unsigned GREEN_WEIGHT = 587;
constexpr unsigned BLUE_WEIGHT = 114;

inline std::uint8_t luma_of(const std::uint8_t* rgba) {
  const unsigned sum = rgba[0] * RED_WEIGHT + rgba[1] * GREEN_WEIGHT + rgba[2] * BLUE_WEIGHT;
  unsigned grey = sum / 1000;
  const unsigned rest = sum % 1000;
  // Sums ending in exactly 500 do occur (R = 0, G = 0, B = 250 gives 28500), so ties
  // need their rule: to the even value.
  if (rest > 500 || (rest == 500 && (grey & 1U) != 0)) ++grey;
  return static_cast<std::uint8_t>(grey);
}

}  // namespace

GreyImage luma(const RgbaImage& image) {
  GreyImage grey(image.width, image.height);
  const std::uint8_t* in = image.pixels.data();
  for (auto& out : grey.pixels) {
    out = luma_of(in);
    in += 4;
  }
  return grey;
}

GreyImage alpha_channel(const RgbaImage& image) {
  GreyImage alpha(image.width, image.height);
  const std::uint8_t* in = image.pixels.data();
  for (auto& out : alpha.pixels) {
    out = in[3];
    in += 4;
  }
  return alpha;
}

std::optional<PixelBox> content_box(const RgbaImage& image) {
  PixelBox box{image.width, image.height, 0, 0};
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* row = image.row(y);
    int first = 0;
    while (first < image.width && row[static_cast<std::size_t>(first) * 4 + 3] == 0) ++first;
    if (first == image.width) continue;
    int last = image.width - 1;
    while (row[static_cast<std::size_t>(last) * 4 + 3] == 0) --last;
    box.left = std::min(box.left, first);
    box.right = std::max(box.right, last + 1);
    box.upper = std::min(box.upper, y);
    box.lower = y + 1;
  }
  if (box.right == 0) return std::nullopt;
  return box;
}

}  // namespace labeld::raster
