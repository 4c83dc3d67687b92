#pragma once
// Tiny images written as tables in the tests.

#include <cstdint>
#include <vector>

#include "raster/image.hpp"

namespace labeld::testing_support {

inline raster::GreyImage grey_from_rows(const std::vector<std::vector<int>>& rows) {
  raster::GreyImage image(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) *image.at(x, y) = static_cast<std::uint8_t>(rows[y][x]);
  }
  return image;
}

inline raster::RgbaImage rgba_from_rows(const std::vector<std::vector<raster::RgbaPixel>>& rows) {
  raster::RgbaImage image(static_cast<int>(rows.front().size()), static_cast<int>(rows.size()));
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      for (int c = 0; c < 4; ++c) image.at(x, y)[c] = rows[y][x][c];
    }
  }
  return image;
}

inline raster::RgbaPixel pixel_at(const raster::RgbaImage& image, int x, int y) {
  const std::uint8_t* p = image.at(x, y);
  return {p[0], p[1], p[2], p[3]};
}

}  // namespace labeld::testing_support
