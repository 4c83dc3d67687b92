#pragma once
// PNG decoding for the picture opener.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "raster/picture.hpp"

namespace labeld::raster {

bool has_png_signature(std::string_view bytes);

// Every colour type and bit depth to RGBA: low bit depths scaled up, 16-bit samples
// scaled down, a tRNS colour, grey value or palette alpha table turned into alpha.
// Metadata: the eXIf chunk, the "Raw profile type exif" text and the XMP text.
// `before_pixels` as for open_picture.
Picture decode_png(std::string_view bytes, const BeforePixels& before_pixels = nullptr);

// The rows of a black-and-white image as stored, eight dots to a byte: the leftmost dot in
// the most significant bit, a set bit white, the spare bits of a row's last byte cleared.
struct PackedDots {
  int height;
  std::size_t row_bytes;
  std::string rows;
};

// A PNG of one-bit grey without transparency, not interlaced (the history previews), read
// as its packed rows, which needs no eighth of the memory decoding it to RGBA takes;
// nothing for anything else. `before` (when given) sees the size before any row is read.
// Failures as for decode_png.
std::optional<PackedDots> decode_png_dots(std::string_view bytes,
                                          const std::function<void(std::int64_t width, std::int64_t height)>& before);

}  // namespace labeld::raster
