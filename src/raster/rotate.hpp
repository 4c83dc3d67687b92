#pragma once
// Turning an image by any angle.

#include <cstdint>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

struct TurnedSize {
  std::int64_t width;
  std::int64_t height;
  friend bool operator==(const TurnedSize&, const TurnedSize&) = default;
};

// The size rotate_expand gives for an image of width x height, without allocating it, so
// callers can refuse an oversized turn first. Throws labeld::value_error for an angle
// that is not finite.
TurnedSize rotated_size(int width, int height, double degrees);

// Turns `image` counter-clockwise by `degrees` about its centre on a canvas expanded to
// hold the whole turned image. The angle is first reduced into [0, 360). 0 gives an exact
// copy, 90, 180 and 270 exact quarter and half turns; any other angle is sampled bicubically
// (Keys kernel, a = -0.5) on premultiplied colour at each destination pixel's centre, and
// pixels whose source point lies outside the image take `fill`. Inside the image, a pixel
// that comes out fully transparent is (0, 0, 0, 0).
// Rows are spread over `workers` when given and the image is large enough to gain.
// Throws labeld::value_error for an angle that is not finite, std::length_error when the
// turned image would be too large.
RgbaImage rotate_expand(const RgbaImage& image, double degrees, RgbaPixel fill, RowWorkers* workers = nullptr);

// The same turn of one plane of ink coverage (0 none, 255 full), the alpha channel of black
// ink on a transparent background: it gives the alpha that turning the RGBA image would
// give, and 0 outside the source.
GreyImage rotate_expand(const GreyImage& coverage, double degrees, RowWorkers* workers = nullptr);

}  // namespace labeld::raster
