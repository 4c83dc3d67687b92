#pragma once
// The empty grid of a table element: an outer frame and the lines between rows x cols
// equal cells, in opaque black on the transparent element background, kept as its
// coverage plane (255 ink, 0 background), which is all the fit chain needs of black ink.

#include <cstdint>

#include "raster/image.hpp"

namespace labeld::renderer {

// `rows` and `cols` are the converted counts (0 or more); a line falls on the pixel row
// (r / rows) x height rounded half to even, likewise for columns. width, height >= 1.
raster::GreyImage draw_table_grid(std::int64_t rows, std::int64_t cols, int width, int height);

}  // namespace labeld::renderer
