#include "raster/png_write.hpp"

#include <gtest/gtest.h>
#include <png.h>
#include <zlib.h>

#include <algorithm>
#include <stdexcept>
#include <string>
#include <vector>

#include "support/picture_fixtures.hpp"
#include "thread_bands.hpp"

namespace labeld::raster {
namespace {

using testing_support::png_chunk_types;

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

// A label big enough to be compressed in several pieces: every checksum and piece joint
// must hold (the reader checks them), and threads must not change a byte.
TEST(PngWrite, LargeImagesRoundTripInPiecesAndThreadsChangeNoByte) {
  GreyImage label(799, 1199, 255);
  for (int y = 100; y < 900; ++y) {
    for (int x = 50; x < 700; ++x) *label.at(x, y) = static_cast<std::uint8_t>((x ^ y) & 0xff);
  }
  BitImage dots{GreyImage(3001, 700)};
  for (std::size_t k = 0; k < dots.dots.pixels.size(); ++k) dots.dots.pixels[k] = (k * 7919 % 13) < 6 ? 0 : 255;

  const std::string label_png = encode_png(label);
  const std::string dots_png = encode_png(dots);
  EXPECT_GT(png_chunk_types(label_png).size(), 4u) << "expected several image data pieces";
  EXPECT_EQ(read_back(label_png), label);
  EXPECT_EQ(read_back(dots_png), dots.dots);
  testing_support::ThreadBands threads;
  EXPECT_EQ(encode_png(label, &threads), label_png);
  EXPECT_EQ(encode_png(dots, &threads), dots_png);
}

// Each piece starts with the window before it, so data repeating across a joint costs no
// more than in one stream: here one noisy row repeated down a large image.
TEST(PngWrite, PiecesCompressAsWellAsOneStream) {
  GreyImage image(1000, 1000);
  for (int x = 0; x < image.width; ++x) *image.at(x, 0) = static_cast<std::uint8_t>(x * 2654435761U >> 24);
  for (int y = 1; y < image.height; ++y) std::copy_n(image.row(0), image.width, image.row(y));

  std::string raw;
  for (int y = 0; y < image.height; ++y) {
    raw += '\0';
    raw.append(reinterpret_cast<const char*>(image.row(y)), static_cast<std::size_t>(image.width));
  }
  uLongf one_stream = compressBound(static_cast<uLong>(raw.size()));
  std::string deflated(one_stream, '\0');
  ASSERT_EQ(compress2(reinterpret_cast<Bytef*>(deflated.data()), &one_stream,
                      reinterpret_cast<const Bytef*>(raw.data()), static_cast<uLong>(raw.size()),
                      Z_DEFAULT_COMPRESSION),
            Z_OK);

  const std::string png = encode_png(image);
  const std::size_t pieces = png_chunk_types(png).size() - 2;
  ASSERT_GT(pieces, 4u);
  // Per piece: its chunk frame, the flush that ends it and the code tables of a new block.
  EXPECT_LT(png.size(), one_stream + 57 + pieces * 64) << "one stream: " << one_stream << " bytes";
  EXPECT_EQ(read_back(png), image);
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

TEST(PngWrite, EmptyImageFailsWithTheHeaderText) {
  for (const GreyImage& empty : {GreyImage(0, 5), GreyImage(4, 0)}) {
    try {
      encode_png(empty);
      ADD_FAILURE() << "an empty image was written";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "Invalid IHDR data");
    }
  }
  EXPECT_THROW(encode_png(BitImage{GreyImage(4, 0)}), std::runtime_error);
}

}  // namespace
}  // namespace labeld::raster
