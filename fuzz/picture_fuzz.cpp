// libFuzzer target: any bytes offered as an embedded picture, and as the orientation
// metadata a picture may carry, must fail cleanly or decode; never crash or read astray.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>

#include "raster/exif_orientation.hpp"
#include "raster/picture.hpp"

namespace {

void orient(const labeld::raster::PictureMetadata& metadata, const labeld::raster::RgbaImage& image) {
  try {
    labeld::raster::apply_orientation(image, labeld::raster::picture_orientation(metadata));
  } catch (const std::exception&) {
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);
  try {
    const labeld::raster::Picture picture = labeld::raster::open_picture(bytes);
    orient(picture.metadata, picture.image);
  } catch (const std::exception&) {
  }
  // The same bytes as each kind of metadata block, over a small asymmetric image.
  const labeld::raster::RgbaImage image(3, 2, 7);
  orient({std::string(bytes), "", ""}, image);
  orient({"", std::string(bytes), ""}, image);
  orient({"", "", std::string(bytes)}, image);
  return 0;
}
