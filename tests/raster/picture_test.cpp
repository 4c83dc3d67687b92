/*
 * Checks that open_picture picks the PNG or JPEG decoder from the leading bytes alone. Data it
 * cannot identify, whether empty, another format or a truncated signature, must fail as a general
 * runtime_error that names the byte count, never as a value_error.
 */
#include "raster/picture.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "core/errors.hpp"
#include "support/picture_fixtures.hpp"

namespace labeld::raster {
namespace {

using namespace testing_support;

TEST(OpenPicture, RecognisesTheFormatFromTheBytes) {
  // ihdr(2, 1, 8, 0) declares a 2 x 1 eight-bit grey image, and its samples 0 and 255 become
  // opaque black and opaque white RGBA.
  const RgbaImage png = open_picture(png_file(ihdr(2, 1, 8, 0), "", {bytes({0, 255})})).image;
  EXPECT_EQ(png.pixels, (std::vector<std::uint8_t>{0, 0, 0, 255, 255, 255, 255, 255}));

  JpegLayout grey;
  grey.width = 3;
  grey.height = 5;
  grey.components = 1;
  grey.in_colour = JCS_GRAYSCALE;
  grey.jpeg_colour = JCS_GRAYSCALE;
  const RgbaImage jpeg = open_picture(flat_jpeg(grey, {0})).image;
  EXPECT_EQ(jpeg.width, 3);
  EXPECT_EQ(jpeg.height, 5);
}

TEST(OpenPicture, UnrecognisedDataIsAGeneralFailureNamingTheSource) {
  const struct {
    const char* name;
    std::string data;
    const char* failure;
  } cases[] = {
      {"nothing", "", "cannot identify image file <in-memory data of 0 bytes>"},
      {"SVG document", "<svg xmlns=\"http://www.w3.org/2000/svg\"/>",
       "cannot identify image file <in-memory data of 41 bytes>"},
      {"GIF", std::string("GIF89a\1\0\1\0", 10), "cannot identify image file <in-memory data of 10 bytes>"},
      {"PNG signature cut short", PNG_SIGNATURE.substr(0, 7), "cannot identify image file <in-memory data of 7 bytes>"},
      {"JPEG start without a marker", "\xFF\xD8", "cannot identify image file <in-memory data of 2 bytes>"},
  };
  // Each message names only the size, for example 41 bytes for the SVG text and 2 for a JPEG start
  // marker with nothing after it.
  for (const auto& c : cases) {
    try {
      open_picture(c.data);
      ADD_FAILURE() << c.name << ": opened";
    } catch (const value_error& e) {
      ADD_FAILURE() << c.name << ": value error " << e.what();
    } catch (const std::runtime_error& e) {
      EXPECT_STREQ(e.what(), c.failure) << c.name;
    }
  }
}

}  // namespace
}  // namespace labeld::raster
