#pragma once
// New images and blending one image into another through a mask.

#include <cstdint>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

// A new image with every pixel set to `colour`.
RgbaImage filled_rgba(int width, int height, RgbaPixel colour);

// Blends `source` into `target` with the source's top-left corner at (x, y). The mask has
// the source's size; every covered channel (alpha included) becomes
// round((target x (255 - m) + source x m) / 255), so mask 255 copies and mask 0 keeps.
// The part of the source that falls outside the target is dropped; x and y may be
// negative or beyond the target. Throws std::invalid_argument when the mask's size differs
// from the source's.
void paste(GreyImage& target, const GreyImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask);
void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask);
// As above with the alpha channel of an RGBA mask.
void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const RgbaImage& mask);

// The last two steps of placing an element, without the intermediate images: `content` is
// first pasted through its own alpha onto a transparent white canvas (which lightens soft
// edges toward white and squares their alpha), then that canvas, reduced to luma grey, is
// blended into `label` through its alpha, with the content's top-left corner at (x, y).
// Only the content's pixels can change the label: the rest of the canvas is transparent.
// Rows of a large content may be spread over `workers`.
void composite_element(GreyImage& label, const RgbaImage& content, std::int64_t x, std::int64_t y,
                       RowWorkers* workers = nullptr);
// The same for black ink given as its coverage plane: a pixel of coverage a ends on the
// canvas as grey 255 - a with alpha round(a x a / 255).
void composite_ink(GreyImage& label, const GreyImage& coverage, std::int64_t x, std::int64_t y,
                   RowWorkers* workers = nullptr);

}  // namespace labeld::raster
