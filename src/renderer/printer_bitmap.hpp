#pragma once
// The label as the printer's BITMAP command carries it: rows of packed dots.

#include <cstddef>
#include <string>

#include "raster/image.hpp"

namespace labeld::renderer {

// Rows top to bottom, `bytes_per_row` = (width + 7) / 8 bytes each, leftmost dot in the most
// significant bit. A set bit is white paper, a clear bit a printed dot; the spare low bits
// of a row's last byte are 0.
struct PrinterBitmap {
  std::string bitmap_data_bytes;
  std::size_t bytes_per_row = 0;
  std::size_t bitmap_height = 0;
};

// Dithers the 8-bit label with Floyd-Steinberg, then packs it. The image is not changed.
PrinterBitmap img_to_printer_bitmap(const raster::GreyImage& img);
// Packs a 1-bit image as it is: no second dithering, so a stored preview packs to exactly
// the bytes first printed. Any non-zero value is white.
PrinterBitmap img_to_printer_bitmap(const raster::BitImage& img);

}  // namespace labeld::renderer
