#pragma once
// PNG decoding for the picture opener.

#include <string_view>

#include "raster/picture.hpp"

namespace labeld::raster {

bool has_png_signature(std::string_view bytes);

// Every colour type and bit depth to RGBA: low bit depths scaled up, 16-bit samples
// scaled down, a tRNS colour, grey value or palette alpha table turned into alpha.
// Metadata: the eXIf chunk, the "Raw profile type exif" text and the XMP text.
// `before_pixels` as for open_picture.
Picture decode_png(std::string_view bytes, const BeforePixels& before_pixels = nullptr);

}  // namespace labeld::raster
