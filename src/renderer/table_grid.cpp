#include "renderer/table_grid.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>

namespace labeld::renderer {
namespace {

constexpr std::uint8_t INK = 255;

void draw_row(raster::GreyImage& image, int y) { std::fill_n(image.row(y), image.width, INK); }

void draw_column(raster::GreyImage& image, int x) {
  for (int y = 0; y < image.height; ++y) *image.at(x, y) = INK;
}

// Draws the `count` - 1 dividing lines across `extent` pixels. With more cells than pixels
// the lines step by less than a pixel from the first row or column to the last, so every
// one of them is drawn; that is done directly, which keeps absurd counts cheap.
template <typename DrawLine>
void draw_dividers(std::int64_t count, int extent, DrawLine draw_line) {
  if (count > extent) {
    for (int position = 0; position < extent; ++position) draw_line(position);
    return;
  }
  const double cells = static_cast<double>(count);
  for (std::int64_t index = 1; index < count; ++index) {
    // Round half to even, as the default rounding mode does: 2.5 lands on 2.
    const double position = std::nearbyint(static_cast<double>(index) / cells * extent);
    if (position < extent) draw_line(static_cast<int>(position));
  }
}

}  // namespace

raster::GreyImage draw_table_grid(std::int64_t rows, std::int64_t cols, int width, int height) {
  raster::GreyImage grid(width, height, 0);
  draw_row(grid, 0);
  draw_row(grid, height - 1);
  draw_column(grid, 0);
  draw_column(grid, width - 1);
  draw_dividers(rows, height, [&](int y) { draw_row(grid, y); });
  draw_dividers(cols, width, [&](int x) { draw_column(grid, x); });
  return grid;
}

}  // namespace labeld::renderer
