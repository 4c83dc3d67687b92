#pragma once
// PNG files the service writes: the 8-bit diagnostic label and the 1-bit preview.

#include <string>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

// 8-bit greyscale PNG, zlib's default level, row filter None, no extra chunks. The image
// data is compressed in pieces spread over `workers` when given; the bytes are the same
// either way. An image without pixels fails (std::runtime_error "Invalid IHDR data").
std::string encode_png(const GreyImage& image, RowWorkers* workers = nullptr);
// 1-bit greyscale PNG (bit 1 = white).
std::string encode_png(const BitImage& image, RowWorkers* workers = nullptr);

}  // namespace labeld::raster
