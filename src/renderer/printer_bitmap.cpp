#include "renderer/printer_bitmap.hpp"

#include <cstdint>

#include "raster/dither.hpp"

namespace labeld::renderer {

PrinterBitmap img_to_printer_bitmap(const raster::GreyImage& img) {
  return img_to_printer_bitmap(raster::floyd_steinberg(img));
}

PrinterBitmap img_to_printer_bitmap(const raster::BitImage& img) {
  const raster::GreyImage& dots = img.dots;
  const auto width = static_cast<std::size_t>(dots.width);
  const auto height = static_cast<std::size_t>(dots.height);
  PrinterBitmap bitmap;
  bitmap.bytes_per_row = (width + 7) / 8;
  bitmap.bitmap_height = height;
  // Starting from zero bytes leaves the spare bits past the last column clear.
  bitmap.bitmap_data_bytes.assign(bitmap.bytes_per_row * height, '\0');
  auto* out = reinterpret_cast<std::uint8_t*>(bitmap.bitmap_data_bytes.data());
  for (std::size_t y = 0; y < height; ++y) {
    const std::uint8_t* row = dots.row(static_cast<int>(y));
    std::uint8_t* packed = out + y * bitmap.bytes_per_row;
    for (std::size_t x = 0; x < width; ++x) {
      if (row[x] != 0) packed[x / 8] |= static_cast<std::uint8_t>(0x80u >> (x % 8));
    }
  }
  return bitmap;
}

}  // namespace labeld::renderer
