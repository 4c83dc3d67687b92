#pragma once
// Rows of a one-bit image packed eight dots to a byte, as the printer and PNG store them.

#include <cstddef>
#include <cstdint>

#include "raster/image.hpp"

namespace labeld::raster {

// Bytes one packed row of `image` takes: a dot per bit, the last byte padded.
inline std::size_t packed_row_bytes(const BitImage& image) {
  return (static_cast<std::size_t>(image.dots.width) + 7) / 8;
}

// Row `y` into `packed` (packed_row_bytes long): the leftmost dot in the most significant
// bit, a white dot (any non-zero value) as 1, the spare bits of the last byte 0.
void pack_dots(const BitImage& image, int y, std::uint8_t* packed);

}  // namespace labeld::raster
