#pragma once
// Resizing with the Lanczos filter.

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

// Resamples to width x height with the Lanczos kernel of support 3 source pixels, widened
// by the scale factor when shrinking so every source pixel contributes; weights are
// normalised and results rounded and clamped to 0..255. RGBA is filtered on premultiplied
// colour, so the colour of fully transparent pixels never bleeds into visible ones; a
// pixel that comes out fully transparent is (0, 0, 0, 0). The same size gives an exact
// copy. Rows are spread over `workers` when given and the image is large enough to gain.
// Throws std::invalid_argument for an empty source or target size, and std::length_error
// when the result or its working buffer would be too large.
RgbaImage resize_lanczos(const RgbaImage& image, int width, int height, RowWorkers* workers = nullptr);
// Also serves one plane of ink coverage: it gives the alpha that resizing black ink on a
// transparent background as RGBA would give.
GreyImage resize_lanczos(const GreyImage& image, int width, int height, RowWorkers* workers = nullptr);

}  // namespace labeld::raster
