#pragma once
// Opening a picture received as bytes (an embedded image of a label design) as an RGBA
// image, with the metadata that says which way up it was taken.

#include <cstdint>
#include <functional>
#include <string_view>

#include "raster/exif_orientation.hpp"
#include "raster/image.hpp"

namespace labeld::raster {

struct Picture {
  RgbaImage image;  // straight alpha, as stored (not yet turned upright)
  PictureMetadata metadata;
};

// What a picture's header says, known before any of its pixels is decoded.
struct PictureHeader {
  std::int64_t width;
  std::int64_t height;
  const PictureMetadata& metadata;
};

// Called with the header of a picture that is about to be decoded. It may throw, and then
// nothing is decoded; or wait, and then the decoding waits too.
using BeforePixels = std::function<void(const PictureHeader&)>;

// Recognises PNG and JPEG by their leading bytes, whatever the sender called them, and
// decodes the first image at full size; colour profiles and gamma are not applied.
// The header's pixel count passes check_pixel_limits, and then `before_pixels` (when
// given) sees the header, before any pixel is decoded or its memory taken.
// Failures: std::runtime_error "cannot identify image file ..." for anything else,
// the decoder's text for damaged or cut-short data, std::bad_alloc when memory runs out;
// labeld::value_error "Decompressed Data Too Large" for a PNG text chunk that inflates
// beyond its bound.
Picture open_picture(std::string_view bytes, const BeforePixels& before_pixels = nullptr);

}  // namespace labeld::raster
