#pragma once
// Cutting a box out of an image, and the pixel-count limits that guard it.

#include <cstdint>

#include "raster/image.hpp"

namespace labeld::raster {

// Above this many pixels an image is suspect: it is still handled, after a warning on
// standard error. Twice as many is refused.
inline constexpr std::int64_t PIXEL_WARNING_LIMIT = 89478485;
inline constexpr std::int64_t PIXEL_REFUSAL_LIMIT = 2 * PIXEL_WARNING_LIMIT;

// Throws std::runtime_error "Image size ({pixels} pixels) exceeds limit of 178956970
// pixels, could be decompression bomb DOS attack." above PIXEL_REFUSAL_LIMIT; above
// PIXEL_WARNING_LIMIT writes the same wording with that limit to standard error.
void check_pixel_limits(std::int64_t pixels);

// The pixels inside `box`, unchanged. The box must lie within the image
// (std::out_of_range otherwise); its pixel count passes check_pixel_limits first.
RgbaImage crop(const RgbaImage& image, const PixelBox& box);
GreyImage crop(const GreyImage& image, const PixelBox& box);
// The same for an image that is no longer needed: the pixels are cut within its own
// buffer, which is handed back, so no second buffer is filled.
RgbaImage crop(RgbaImage&& image, const PixelBox& box);
GreyImage crop(GreyImage&& image, const PixelBox& box);

}  // namespace labeld::raster
