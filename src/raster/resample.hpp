#pragma once
// Resizing with the Lanczos filter.

#include <cstdint>
#include <functional>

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

// The working space, in bytes, that resizing a source of that height to width x height
// with `channels` channels takes besides the source and the result: filtered rows as
// floats, a band of them at a time.
std::int64_t resize_working_bytes(int source_height, int width, int height, int channels);

// The same resize of an RGBA image that is made only while it is resized and never exists
// whole: `source_row(y, buffer)` gives row y of the source (source_width pixels), either
// pixels it keeps elsewhere or `buffer`, where it has written the row. Each row is asked
// for once, from the top down in small runs, by several threads at once when `workers`
// are given. A failure of `source_row` ends the resize. Unlike the resize above, it
// filters at the same size too, rather than copying.
RgbaImage resize_lanczos(int source_width, int source_height, int width, int height,
                         const std::function<const std::uint8_t*(int y, std::uint8_t* buffer)>& source_row,
                         RowWorkers* workers = nullptr);

}  // namespace labeld::raster
