#pragma once
// Tiny images written as tables in the tests.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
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

// Opaque pixels of a colour noise that is the same for the same `seed`.
inline raster::RgbaImage opaque_noise(int width, int height, std::uint32_t seed) {
  raster::RgbaImage image(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) {
    seed = seed * 1103515245U + 12345U;
    image.pixels[i] = i % 4 == 3 ? 255 : static_cast<std::uint8_t>(seed >> 24);
  }
  return image;
}

// The largest difference between samples at the same place in two images of one size.
inline int largest_sample_difference(const raster::RgbaImage& a, const raster::RgbaImage& b) {
  int largest = 0;
  for (std::size_t i = 0; i < a.pixels.size(); ++i) {
    largest = std::max(largest, std::abs(int{a.pixels[i]} - int{b.pixels[i]}));
  }
  return largest;
}

}  // namespace labeld::testing_support
