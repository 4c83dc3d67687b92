#pragma once
// Conversion of the 8-bit label to one bit per dot.

#include "raster/image.hpp"

namespace labeld::raster {

// Floyd-Steinberg error diffusion (weights 7, 3, 5, 1 in sixteenths), left to right on
// every row, threshold at 128. Deterministic, so the preview holds the printed dots.
BitImage floyd_steinberg(const GreyImage& image);

}  // namespace labeld::raster
