/*
 * Checks how img_to_printer_bitmap packs images into printer rows: one bit per dot, most
 * significant bit first, white as a set bit, and each row padded to whole bytes with clear spare
 * bits. A parameterised suite builds 1-bit images whose rows all repeat one pattern, then compares
 * the row width, height and packed bytes. Further tests check that any non-zero 1-bit value counts
 * as white. They also check that a grey image is left unchanged and packs to the same bytes as its
 * Floyd–Steinberg result, and that mid grey comes out as roughly half white dots.
 */
#include "renderer/printer_bitmap.hpp"

#include <cctype>
#include <cstdint>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "raster/dither.hpp"

namespace labeld::renderer {
namespace {

using raster::BitImage;
using raster::GreyImage;

// One packing case: the image size, the pattern every row repeats, and the expected row width in
// bytes and packed row.
struct PackingCase {
  const char* what;
  int width;
  int height;
  // One entry per pixel of the first row, 'W' white or 'B' black; the other rows copy it.
  // Empty means all white.
  std::string first_row;
  // Expected width is width / 8 rounded up: 319 gives 40, 10 gives 2, 0 gives 0.
  std::size_t bytes_per_row;
  std::string row_bytes;  // the packed first row
};

// Starts all white and writes the pattern into every row; columns past the pattern's end stay
// white, so an empty pattern leaves the whole image white.
BitImage bit_image(const PackingCase& c) {
  BitImage image{GreyImage(c.width, c.height, 255)};
  for (int y = 0; y < c.height; ++y) {
    for (std::size_t x = 0; x < c.first_row.size(); ++x) {
      *image.dots.at(static_cast<int>(x), y) = c.first_row[x] == 'B' ? 0 : 255;
    }
  }
  return image;
}

class Packing : public testing::TestWithParam<PackingCase> {};

TEST_P(Packing, PacksRowsMostSignificantBitFirstWithWhiteAsOne) {
  const PackingCase& c = GetParam();
  const PrinterBitmap bitmap = img_to_printer_bitmap(bit_image(c));
  EXPECT_EQ(bitmap.bytes_per_row, c.bytes_per_row);
  EXPECT_EQ(bitmap.bitmap_height, static_cast<std::size_t>(c.height));
  std::string expected;
  // All rows are equal, so the expected data is the packed row repeated height times; zero rows
  // gives an empty string.
  for (int y = 0; y < c.height; ++y) expected += c.row_bytes;
  EXPECT_EQ(bitmap.bitmap_data_bytes, expected);
}

// Worked case: WWBBWWWWBW packs as 11001111, then 01 followed by six clear padding bits, giving
// 0xCF 0x40. Width 319 leaves one spare bit, so the last byte is 0xFE.
INSTANTIATE_TEST_SUITE_P(EdgeWidths, Packing,
                         testing::Values(PackingCase{"whole bytes", 320, 2, "", 40, std::string(40, '\xFF')},
                                         PackingCase{"spare bits of the last byte stay clear", 319, 2, "", 40,
                                                     std::string(39, '\xFF') + "\xFE"},
                                         PackingCase{"one white dot", 1, 3, "W", 1, "\x80"},
                                         PackingCase{"one black dot", 1, 3, "B", 1, std::string(1, '\0')},
                                         PackingCase{"mixed row over two bytes", 10, 1, "WWBBWWWWBW", 2, "\xCF\x40"},
                                         PackingCase{"all black", 9, 4, "BBBBBBBBB", 2, std::string(2, '\0')},
                                         PackingCase{"no columns", 0, 5, "", 0, ""},
                                         PackingCase{"no rows", 10, 0, "", 2, ""}),
                         [](const testing::TestParamInfo<PackingCase>& case_info) {
                           // Test names may hold only letters, digits and underscores, so every
                           // other character of the description becomes an underscore.
                           std::string name = case_info.param.what;
                           for (char& ch : name) {
                             if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           }
                           return name;
                         });

TEST(PrinterBitmap, TreatsAnyNonZeroOneBitValueAsWhite) {
  BitImage image{GreyImage(8, 1, 0)};
  *image.dots.at(0, 0) = 1;
  *image.dots.at(7, 0) = 254;
  // Dots 0 and 7 are non-zero and the six between are zero, so the byte is 1000 0001.
  EXPECT_EQ(img_to_printer_bitmap(image).bitmap_data_bytes, "\x81");
}

// Re-print packs the stored preview, which is the dithered label: the bytes must be those
// of the first print, so the 1-bit path must not dither again.
TEST(PrinterBitmap, PackingTheDitheredLabelGivesThePrintedBytes) {
  // Values vary with x and y over all 256 levels so dithering has real work; for example x = 1, y
  // = 1 gives 48.
  GreyImage label(53, 17);
  for (int y = 0; y < label.height; ++y) {
    for (int x = 0; x < label.width; ++x) *label.at(x, y) = static_cast<std::uint8_t>((x * 37 + y * 11) % 256);
  }
  // The copy lets the test show that printing leaves its input unchanged.
  const GreyImage untouched = label;
  const PrinterBitmap printed = img_to_printer_bitmap(label);
  EXPECT_EQ(label, untouched);
  // Packing the grey label must equal packing its dithered copy, so the grey path dithers once and
  // the 1-bit path adds nothing.
  EXPECT_EQ(img_to_printer_bitmap(raster::floyd_steinberg(label)).bitmap_data_bytes, printed.bitmap_data_bytes);
}

TEST(PrinterBitmap, MidGreyPrintsAsADotPatternNotASolidArea) {
  const PrinterBitmap bitmap = img_to_printer_bitmap(GreyImage(64, 64, 128));
  int white_dots = 0;
  // Set bits are white dots, so counting them over all bytes gives the white total.
  for (const char byte : bitmap.bitmap_data_bytes) white_dots += __builtin_popcount(static_cast<std::uint8_t>(byte));
  // 64 * 64 is 4096 dots; the count must lie strictly between 1638 and 2457, while a solid area
  // would give 0 or 4096.
  EXPECT_GT(white_dots, 64 * 64 * 2 / 5);
  EXPECT_LT(white_dots, 64 * 64 * 3 / 5);
}

}  // namespace
}  // namespace labeld::renderer
