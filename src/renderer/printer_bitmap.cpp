#include "renderer/printer_bitmap.hpp"

#include <algorithm>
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
    // A byte at a time, without a read-modify-write per dot.
    for (std::size_t byte = 0; byte < bitmap.bytes_per_row; ++byte) {
      const std::size_t first = byte * 8;
      const std::size_t dots_here = std::min<std::size_t>(8, width - first);
      unsigned bits = 0;
      for (std::size_t bit = 0; bit < 8; ++bit) {
        bits = (bits << 1) | (bit < dots_here && row[first + bit] != 0 ? 1U : 0U);
      }
      packed[byte] = static_cast<std::uint8_t>(bits);
    }
  }
  return bitmap;
}

}  // namespace labeld::renderer
