#pragma once
// Opening a picture received as bytes (an embedded image of a label design) as an RGBA
// image, with the metadata that says which way up it was taken.

#include <string_view>

#include "raster/exif_orientation.hpp"
#include "raster/image.hpp"

namespace labeld::raster {

struct Picture {
  RgbaImage image;  // straight alpha, as stored (not yet turned upright)
  PictureMetadata metadata;
};

// Recognises PNG and JPEG by their leading bytes, whatever the sender called them, and
// decodes the first image at full size; colour profiles and gamma are not applied.
// The header's pixel count passes check_pixel_limits before any pixel is decoded.
// Failures: std::runtime_error "cannot identify image file ..." for anything else,
// the decoder's text for damaged or cut-short data, std::bad_alloc when memory runs out;
// labeld::value_error "Decompressed Data Too Large" for a PNG text chunk that inflates
// beyond its bound.
Picture open_picture(std::string_view bytes);

}  // namespace labeld::raster
