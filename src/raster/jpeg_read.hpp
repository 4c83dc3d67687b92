#pragma once
// JPEG decoding for the picture opener.

#include <string_view>

#include "raster/picture.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

bool has_jpeg_signature(std::string_view bytes);

// Grey, YCbCr and RGB to opaque RGBA; CMYK and YCCK through plain ink arithmetic, with
// the inverted samples that files bearing an Adobe segment store. Metadata: the first
// Exif and the first XMP segment. A large single-scan picture is decoded in bands spread
// over `workers`, when given, with the same pixels and failures as on one thread.
Picture decode_jpeg(std::string_view bytes, RowWorkers* workers = nullptr);

}  // namespace labeld::raster
