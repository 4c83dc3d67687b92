#pragma once
// JPEG decoding for the picture opener.

#include <string_view>

#include "raster/picture.hpp"

namespace labeld::raster {

bool has_jpeg_signature(std::string_view bytes);

// Grey, YCbCr and RGB to opaque RGBA; CMYK and YCCK through plain ink arithmetic, with
// the inverted samples that files bearing an Adobe segment store. Metadata: the first
// Exif and the first XMP segment.
Picture decode_jpeg(std::string_view bytes);

}  // namespace labeld::raster
