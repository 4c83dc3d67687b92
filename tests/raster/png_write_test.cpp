#include "raster/png_write.hpp"

#include <gtest/gtest.h>
#include <png.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "picture_fixtures.hpp"

namespace labeld::raster {
namespace {

using test_pictures::png_chunk_types;

// Decodes with libpng's own simplified reader, independent of the service's decoder.
GreyImage read_back(const std::string& png) {
  png_image reader{};
  reader.version = PNG_IMAGE_VERSION;
  EXPECT_NE(png_image_begin_read_from_memory(&reader, png.data(), png.size()), 0) << reader.message;
  reader.format = PNG_FORMAT_GRAY;
  GreyImage image(static_cast<int>(reader.width), static_cast<int>(reader.height));
  EXPECT_NE(png_image_finish_read(&reader, nullptr, image.pixels.data(), 0, nullptr), 0) << reader.message;
  return image;
}

int header_byte(const std::string& png, std::size_t offset) { return static_cast<unsigned char>(png.at(offset)); }
constexpr std::size_t BIT_DEPTH_AT = 24;
constexpr std::size_t COLOUR_TYPE_AT = 25;

TEST(PngWrite, EightBitGreyRoundTripsWithOnlyTheCoreChunksAtDefaultCompression) {
  GreyImage image(13, 7);
  for (std::size_t k = 0; k < image.pixels.size(); ++k) image.pixels[k] = static_cast<std::uint8_t>(k * 37 % 256);

  const std::string png = encode_png(image);

  EXPECT_EQ(header_byte(png, BIT_DEPTH_AT), 8);
  EXPECT_EQ(header_byte(png, COLOUR_TYPE_AT), 0);
  EXPECT_EQ(png_chunk_types(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  // FLEVEL of the zlib stream's second byte: 2 means the default level 6.
  const std::size_t idat_data = 8 + 25 + 8;
  EXPECT_EQ(header_byte(png, idat_data + 1) >> 6, 2);
  EXPECT_EQ(read_back(png), image);
}

TEST(PngWrite, LargeLabelRoundTrips) {
  GreyImage label(799, 1199, 255);
  for (int y = 100; y < 900; ++y) {
    for (int x = 50; x < 700; ++x) *label.at(x, y) = static_cast<std::uint8_t>((x ^ y) & 0xff);
  }
  EXPECT_EQ(read_back(encode_png(label)), label);
}

// Row widths around byte boundaries: each row must close its own last byte.
class PngWriteOneBit : public ::testing::TestWithParam<int> {};

TEST_P(PngWriteOneBit, RoundTripsDotsWithSampleOneWhite) {
  const int width = GetParam();
  BitImage image{GreyImage(width, 3)};
  for (int y = 0; y < 3; ++y) {
    for (int x = 0; x < width; ++x) *image.dots.at(x, y) = (x * 7 + y * 3) % 5 < 2 ? 0 : 255;
  }

  const std::string png = encode_png(image);

  EXPECT_EQ(header_byte(png, BIT_DEPTH_AT), 1);
  EXPECT_EQ(header_byte(png, COLOUR_TYPE_AT), 0);
  EXPECT_EQ(png_chunk_types(png), (std::vector<std::string>{"IHDR", "IDAT", "IEND"}));
  EXPECT_EQ(read_back(png), image.dots);
}

INSTANTIATE_TEST_SUITE_P(Widths, PngWriteOneBit, ::testing::Values(1, 7, 8, 9, 16, 17, 319));

TEST(PngWrite, AnyNonZeroDotIsWhite) {
  BitImage image{GreyImage(3, 1)};
  image.dots.pixels = {0, 1, 128};
  EXPECT_EQ(read_back(encode_png(image)).pixels, (std::vector<std::uint8_t>{0, 255, 255}));
}

TEST(PngWrite, EmptyImageFailsWithLibpngText) {
  EXPECT_THROW(encode_png(GreyImage(0, 5)), std::runtime_error);
  EXPECT_THROW(encode_png(BitImage{GreyImage(4, 0)}), std::runtime_error);
}

}  // namespace
}  // namespace labeld::raster
