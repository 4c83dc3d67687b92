/*
 * Packs one-bit image rows into bytes, shifting dots into an accumulator.
 */
#include "raster/pack_dots.hpp"

#include <algorithm>

namespace labeld::raster {

void pack_dots(const BitImage& image, int y, std::uint8_t* packed) {
  const std::uint8_t* row = image.dots.row(y);
  const std::size_t width = static_cast<std::size_t>(image.dots.width);
  // A byte at a time, without a read-modify-write per dot.
  for (std::size_t byte = 0; byte < packed_row_bytes(image); ++byte) {
    const std::size_t first = byte * 8;
    // Width 10: byte 1 holds dots 8 and 9; the eight shifts still run, leaving them in the top two
    // bits and the rest 0.
    const std::size_t dots_here = std::min<std::size_t>(8, width - first);
    unsigned bits = 0;
    for (std::size_t bit = 0; bit < 8; ++bit) bits = (bits << 1) | (bit < dots_here && row[first + bit] != 0 ? 1U : 0U);
    packed[byte] = static_cast<std::uint8_t>(bits);
  }
}

}  // namespace labeld::raster
