#pragma once
// New images and blending one image into another through a mask.

#include <cstdint>

#include "raster/image.hpp"

namespace labeld::raster {

// A new image with every pixel set to `colour`.
RgbaImage filled_rgba(int width, int height, RgbaPixel colour);

// Blends `source` into `target` with the source's top-left corner at (x, y). The mask has
// the source's size; every covered channel (alpha included) becomes
// round((target x (255 - m) + source x m) / 255), so mask 255 copies and mask 0 keeps.
// The part of the source that falls outside the target is dropped; x and y may be
// negative or beyond the target. Throws std::invalid_argument when the mask's size differs
// from the source's.
void paste(GreyImage& target, const GreyImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask);
void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask);
// As above with the alpha channel of an RGBA mask.
void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const RgbaImage& mask);

}  // namespace labeld::raster
