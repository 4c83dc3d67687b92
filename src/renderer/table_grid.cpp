#include "renderer/table_grid.hpp"

#include <cmath>
#include <cstddef>
#include <cstdint>

#include "raster/composite.hpp"

namespace labeld::renderer {
namespace {

constexpr raster::RgbaPixel INK{0, 0, 0, 255};

void set_pixel(raster::RgbaImage& image, int x, int y) {
  std::uint8_t* pixel = image.at(x, y);
  for (std::size_t channel = 0; channel < INK.size(); ++channel) pixel[channel] = INK[channel];
}

void draw_row(raster::RgbaImage& image, int y) {
  for (int x = 0; x < image.width; ++x) set_pixel(image, x, y);
}

void draw_column(raster::RgbaImage& image, int x) {
  for (int y = 0; y < image.height; ++y) set_pixel(image, x, y);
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

raster::RgbaImage draw_table_grid(std::int64_t rows, std::int64_t cols, int width, int height) {
  raster::RgbaImage grid = raster::filled_rgba(width, height, raster::TRANSPARENT_WHITE);
  draw_row(grid, 0);
  draw_row(grid, height - 1);
  draw_column(grid, 0);
  draw_column(grid, width - 1);
  draw_dividers(rows, height, [&](int y) { draw_row(grid, y); });
  draw_dividers(cols, width, [&](int x) { draw_column(grid, x); });
  return grid;
}

}  // namespace labeld::renderer
