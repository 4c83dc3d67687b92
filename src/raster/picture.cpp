#include "raster/picture.hpp"

#include <stdexcept>
#include <string>

#include "core/text_form.hpp"
#include "raster/jpeg_read.hpp"
#include "raster/png_read.hpp"

namespace labeld::raster {

Picture open_picture(std::string_view bytes) {
  if (has_png_signature(bytes)) return decode_png(bytes);
  if (has_jpeg_signature(bytes)) return decode_jpeg(bytes);
  throw std::runtime_error("cannot identify image file <in-memory data of " +
                           text_form(static_cast<std::int64_t>(bytes.size())) + " bytes>");
}

}  // namespace labeld::raster
