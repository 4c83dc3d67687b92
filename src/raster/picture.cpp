/*
 * Picks the decoder by leading bytes, PNG first, and for JPEG shows the header to the callback
 * before decoding.
 */
#include "raster/picture.hpp"

#include <stdexcept>
#include <string>

#include "core/text_form.hpp"
#include "raster/jpeg_read.hpp"
#include "raster/png_read.hpp"

namespace labeld::raster {

Picture open_picture(std::string_view bytes, const BeforePixels& before_pixels) {
  if (has_png_signature(bytes)) return decode_png(bytes, before_pixels);
  if (has_jpeg_signature(bytes)) {
    JpegReader reader(bytes);
    // If the callback throws, the reader is destroyed with no row decoded.
    if (before_pixels) before_pixels({reader.width(), reader.height(), reader.metadata()});
    return decode_jpeg(reader);
  }
  throw std::runtime_error("cannot identify image file <in-memory data of " + integer_text(bytes.size()) + " bytes>");
}

}  // namespace labeld::raster
