/*
 * Turns a label image into the printer's packed bitmap: a grey image is dithered to one bit a dot
 * first, then every row is packed into its own fixed-width slice of one buffer.
 */
#include "renderer/printer_bitmap.hpp"

#include <cstdint>

#include "raster/dither.hpp"
#include "raster/pack_dots.hpp"

namespace labeld::renderer {

PrinterBitmap img_to_printer_bitmap(const raster::GreyImage& img) {
  return img_to_printer_bitmap(raster::floyd_steinberg(img));
}

PrinterBitmap img_to_printer_bitmap(const raster::BitImage& img) {
  const auto height = static_cast<std::size_t>(img.dots.height);
  PrinterBitmap bitmap;
  bitmap.bytes_per_row = raster::packed_row_bytes(img);
  bitmap.bitmap_height = height;
  // Sized once so each row packs in place at y * bytes_per_row; a 10-dot-wide, 3-row image takes 2
  // bytes a row, 6 in all.
  bitmap.bitmap_data_bytes.resize(bitmap.bytes_per_row * height);
  auto* out = reinterpret_cast<std::uint8_t*>(bitmap.bitmap_data_bytes.data());
  for (std::size_t y = 0; y < height; ++y) raster::pack_dots(img, static_cast<int>(y), out + y * bitmap.bytes_per_row);
  return bitmap;
}

}  // namespace labeld::renderer
