#pragma once
// Channel conversions of RGBA images.

#include <cstdint>
#include <optional>

#include "raster/image.hpp"

namespace labeld::raster {

// ITU-R 601-2 luma, round(R x 299/1000 + G x 587/1000 + B x 114/1000) with exact halves
// to even; alpha is ignored, and a pixel with R = G = B keeps its value.
GreyImage luma(const RgbaImage& image);
// The same for one pixel given as R, G, B, A; inline, as it runs once per pixel.
inline std::uint8_t luma_of(const std::uint8_t* rgba) {
  // Weights in thousandths; they add up to 1000, so grey stays grey.
  const unsigned sum = rgba[0] * 299U + rgba[1] * 587U + rgba[2] * 114U;
  unsigned grey = sum / 1000;
  const unsigned rest = sum % 1000;
  // Sums ending in exactly 500 do occur (R = 0, G = 0, B = 250 gives 28500), so ties
  // need their rule: to the even value.
  if (rest > 500 || (rest == 500 && (grey & 1U) != 0)) ++grey;
  return static_cast<std::uint8_t>(grey);
}

// The tightest box holding every pixel whose alpha is not 0; nothing when all are 0.
// Rows are scanned inward from the top and the bottom, columns only outside the box found
// so far, so the inside of the content is never read.
std::optional<PixelBox> content_box(const RgbaImage& image);
// The same over a plane of coverage: every pixel that is not 0.
std::optional<PixelBox> content_box(const GreyImage& coverage);

}  // namespace labeld::raster
