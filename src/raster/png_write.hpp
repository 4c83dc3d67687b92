#pragma once
// PNG files the service writes: the 8-bit diagnostic label and the 1-bit preview.

#include <string>

#include "raster/image.hpp"

namespace labeld::raster {

// 8-bit greyscale PNG, zlib's default level, no extra chunks.
std::string encode_png(const GreyImage& image);
// 1-bit greyscale PNG (bit 1 = white).
std::string encode_png(const BitImage& image);

}  // namespace labeld::raster
