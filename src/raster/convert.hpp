#pragma once
// Channel conversions of RGBA images.

#include <optional>

#include "raster/image.hpp"

namespace labeld::raster {

// ITU-R 601-2 luma, round(R x 299/1000 + G x 587/1000 + B x 114/1000) with exact halves
// to even; alpha is ignored, and a pixel with R = G = B keeps its value.
GreyImage luma(const RgbaImage& image);

// The alpha channel as an image of its own.
GreyImage alpha_channel(const RgbaImage& image);

// The tightest box holding every pixel whose alpha is not 0; nothing when all are 0.
std::optional<PixelBox> content_box(const RgbaImage& image);

}  // namespace labeld::raster
