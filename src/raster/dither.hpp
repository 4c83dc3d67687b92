#pragma once
// Conversion of the 8-bit label to one bit per dot.

#include "raster/image.hpp"

namespace labeld::raster {

// Floyd-Steinberg error diffusion (weights 7, 3, 5, 1 in sixteenths), left to right on
// every row. A pixel whose grey value plus diffused error is 127.5 or more turns white
// (255), anything below black (0). Integer arithmetic only, so the result is the same on
// every machine and the stored preview holds exactly the printed dots.
BitImage floyd_steinberg(const GreyImage& image);

}  // namespace labeld::raster
