/*
 * Exercises decode_png on files assembled from fixture pieces: a header from ihdr, chunks from
 * png_chunk, and rows wrapped by png_file or adam7_idat. A parameterised table checks that every
 * colour type and bit depth becomes straight 8-bit RGBA, tRNS transparency included. Other tests
 * cover Adam7 interlacing, damaged files that must fail as general runtime_errors rather than
 * value_errors, and a pixel limit checked from the header alone. The rest cover metadata gathered
 * from eXIf, text and international text chunks before or after the image data. pixels_of flattens
 * results into RGBA quads so whole images compare as lists.
 */
#include "raster/png_read.hpp"

#include <gtest/gtest.h>

#include <array>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/picture_fixtures.hpp"

namespace labeld::raster {
namespace {

using namespace testing_support;

using Rgba = std::array<int, 4>;

// Reads the buffer in fours, so it assumes tightly packed RGBA with rows in order; the interlace
// test's row-major expected list relies on this.
std::vector<Rgba> pixels_of(const RgbaImage& image) {
  std::vector<Rgba> out;
  for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
    out.push_back({image.pixels[at], image.pixels[at + 1], image.pixels[at + 2], image.pixels[at + 3]});
  }
  return out;
}

struct ConversionCase {
  std::string name;
  std::string png;
  // The file has a single row, so the image width must equal the size of this list and the height
  // must be 1.
  std::vector<Rgba> expected;  // one row
};

void PrintTo(const ConversionCase& c, std::ostream* out) { *out << c.name; }

class PngConversion : public ::testing::TestWithParam<ConversionCase> {};

// Low depths scale to the full 8-bit range, so two-bit samples 0 to 3 give 0, 85, 170 and 255.
// Sixteen-bit samples reduce to 8 bits, so 0x1212 gives 18 and 0xffff gives 255. In the one-bit
// case, 0b1000'0000 unpacks to white and then black.
TEST_P(PngConversion, GivesStraightRgba) {
  const Picture picture = decode_png(GetParam().png);
  EXPECT_EQ(picture.image.width, static_cast<int>(GetParam().expected.size()));
  EXPECT_EQ(picture.image.height, 1);
  EXPECT_EQ(pixels_of(picture.image), GetParam().expected);
}

// Palette entries are red, green and blue in that order. In the four-bit case the row bytes 0x21
// 0x00 unpack high nibble first to indices 2, 1 and 0, giving blue, green and red, and the final
// nibble is row padding.
const std::string PALETTE = png_chunk("PLTE", bytes({255, 0, 0, 0, 255, 0, 0, 0, 255}));

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ColourTypes, PngConversion,
    ::testing::Values(
        ConversionCase{"OneBitGrey", png_file(ihdr(2, 1, 1, 0), "", {bytes({0b1000'0000})}),
                       {{255, 255, 255, 255}, {0, 0, 0, 255}}},
        ConversionCase{"OneBitGreyWithWhiteTransparent",
                       png_file(ihdr(2, 1, 1, 0), png_chunk("tRNS", bytes({0, 1})), {bytes({0b1000'0000})}),
                       {{255, 255, 255, 0}, {0, 0, 0, 255}}},
        ConversionCase{"TwoBitGreyScaledUp", png_file(ihdr(4, 1, 2, 0), "", {bytes({0b00'01'10'11})}),
                       {{0, 0, 0, 255}, {85, 85, 85, 255}, {170, 170, 170, 255}, {255, 255, 255, 255}}},
        ConversionCase{"GreyWithOneTransparentValue",
                       png_file(ihdr(3, 1, 8, 0), png_chunk("tRNS", bytes({0, 77})), {bytes({0, 77, 78})}),
                       {{0, 0, 0, 255}, {77, 77, 77, 0}, {78, 78, 78, 255}}},
        // 0x8080 and 0x8081 both reduce to 128: only the exact 16-bit value is transparent.
        ConversionCase{"SixteenBitGreyTransparencyComparedBeforeReduction",
                       png_file(ihdr(2, 1, 16, 0), png_chunk("tRNS", bytes({0x80, 0x80})),
                                {bytes({0x80, 0x80, 0x80, 0x81})}),
                       {{128, 128, 128, 0}, {128, 128, 128, 255}}},
        ConversionCase{"GreyAlpha", png_file(ihdr(2, 1, 8, 4), "", {bytes({10, 200, 250, 0})}),
                       {{10, 10, 10, 200}, {250, 250, 250, 0}}},
        ConversionCase{"SixteenBitGreyAlpha", png_file(ihdr(1, 1, 16, 4), "", {bytes({0x12, 0x12, 0x80, 0x80})}),
                       {{18, 18, 18, 128}}},
        ConversionCase{"RgbWithOneTransparentColour",
                       png_file(ihdr(2, 1, 8, 2), png_chunk("tRNS", bytes({0, 1, 0, 2, 0, 3})),
                                {bytes({1, 2, 3, 1, 2, 4})}),
                       {{1, 2, 3, 0}, {1, 2, 4, 255}}},
        ConversionCase{"SixteenBitRgb", png_file(ihdr(1, 1, 16, 2), "", {bytes({0xff, 0xff, 0x12, 0x12, 0, 0})}),
                       {{255, 18, 0, 255}}},
        ConversionCase{"RgbaKeepsColourUnderFullTransparency",
                       png_file(ihdr(2, 1, 8, 6), "", {bytes({9, 8, 7, 0, 1, 2, 3, 128})}),
                       {{9, 8, 7, 0}, {1, 2, 3, 128}}},
        // The alpha table is shorter than the palette: the entries past it stay opaque.
        ConversionCase{"PaletteWithShortAlphaTable",
                       png_file(ihdr(3, 1, 8, 3), PALETTE + png_chunk("tRNS", bytes({0, 128})), {bytes({0, 1, 2})}),
                       {{255, 0, 0, 0}, {0, 255, 0, 128}, {0, 0, 255, 255}}},
        ConversionCase{"FourBitPaletteWithoutTransparency",
                       png_file(ihdr(3, 1, 4, 3), PALETTE, {bytes({0x21, 0x00})}),
                       {{0, 0, 255, 255}, {0, 255, 0, 255}, {255, 0, 0, 255}}}),
    [](const auto& test) { return test.param.name; });
// clang-format on

TEST(PngRead, InterlacedImageMatchesItsRows) {
  constexpr int SIZE = 11;  // odd, so the later passes have ragged edges
  std::vector<std::string> rows(SIZE);
  std::vector<Rgba> expected;
  for (int y = 0; y < SIZE; ++y) {
    for (int x = 0; x < SIZE; ++x) {
      // Red and green go up to 200, which fits a byte, and blue mixes x with y, so a transposed
      // pixel or one placed by the wrong pass shows.
      const Rgba p{x * 20, y * 20, (x * 7 + y * 13) % 256, 255};
      rows[y] += bytes({p[0], p[1], p[2]});
      expected.push_back(p);
    }
  }
  // The fifth ihdr argument 1 selects interlacing, and adam7_idat splits the rows into passes at 3
  // bytes per pixel.
  const std::string png = PNG_SIGNATURE + ihdr(SIZE, SIZE, 8, 2, 1) + adam7_idat(rows, 3) + iend();
  EXPECT_EQ(pixels_of(decode_png(png).image), expected);
}

// A valid 2 x 2 grey file that the damage cases cut or alter.
const std::string GOOD_PNG = png_file(ihdr(2, 2, 8, 0), "", {bytes({1, 2}), bytes({3, 4})});

std::string with_byte_flipped(std::string png, std::size_t at) {
  // Flipping the low bit keeps the file's length, so only the byte at that offset is wrong.
  png.at(at) = static_cast<char>(png.at(at) ^ 0x01);
  return png;
}

struct DamageCase {
  std::string name;
  std::string png;
};

void PrintTo(const DamageCase& c, std::ostream* out) { *out << c.name; }

class PngDamage : public ::testing::TestWithParam<DamageCase> {};

// Every damaged input must throw a runtime_error with a non-empty message that is not a
// value_error.
TEST_P(PngDamage, FailsAsGeneralFailure) {
  try {
    decode_png(GetParam().png);
    ADD_FAILURE() << "decoded";
  } catch (const value_error& e) {
    ADD_FAILURE() << "value error: " << e.what();
  } catch (const std::runtime_error& e) {
    EXPECT_STRNE(e.what(), "");
  }
}

// 8 signature bytes, then 8 for the IHDR length and type, then its 13 data bytes: the offset of
// the first byte of the IHDR CRC.
constexpr std::size_t IHDR_CRC_AT = 8 + 8 + 13;

INSTANTIATE_TEST_SUITE_P(
    Inputs, PngDamage,
    ::testing::Values(DamageCase{"SignatureOnly", PNG_SIGNATURE},
                      DamageCase{"CutInsideImageData", GOOD_PNG.substr(0, GOOD_PNG.size() - 16)},
                      DamageCase{"HeaderCrcWrong", with_byte_flipped(GOOD_PNG, IHDR_CRC_AT)},
                      DamageCase{"ImageDataCrcWrong", with_byte_flipped(GOOD_PNG, GOOD_PNG.size() - 13)},
                      DamageCase{"ZeroWidth", png_file(ihdr(0, 1, 8, 0), "", {""})},
                      DamageCase{"BitDepthNotAllowedForGrey", png_file(ihdr(1, 1, 3, 0), "", {bytes({0})})},
                      DamageCase{"FewerRowsThanDeclared", png_file(ihdr(2, 3, 8, 0), "", {bytes({1, 2})})},
                      DamageCase{"NoImageData", PNG_SIGNATURE + ihdr(1, 1, 8, 0) + iend()},
                      DamageCase{"PaletteMissing", png_file(ihdr(1, 1, 8, 3), "", {bytes({0})})},
                      DamageCase{"UnknownCriticalChunk",
                                 png_file(ihdr(1, 1, 8, 0), png_chunk("ABCD", "x"), {bytes({0})})}),
    [](const auto& test) { return test.param.name; });

// Only a header: were any pixel buffer allocated or decoded first, the failure would differ.
TEST(PngRead, PixelLimitIsCheckedFromTheHeaderAlone) {
  const struct {
    std::uint32_t width;
    std::uint32_t height;
    const char* pixels;
  } cases[] = {{20000, 10000, "200000000"}, {178956971, 1, "178956971"}};
  for (const auto& c : cases) {
    try {
      decode_png(PNG_SIGNATURE + ihdr(c.width, c.height, 8, 0) + iend());
      ADD_FAILURE() << c.pixels << " pixels decoded";
    } catch (const std::runtime_error& e) {
      EXPECT_EQ(e.what(), std::string("Image size (") + c.pixels +
                              " pixels) exceeds limit of 178956970 pixels, could be decompression bomb DOS attack.");
    }
  }
}

// Writes the keyword and its NUL, then the body for each chunk type. For zTXt that is compression
// method 0 and zlib data. For iTXt it is compression flag 0, method 0, language "en", an empty
// translated keyword and plain text. The pseudo-type "iTXt-z" writes an iTXt with flag 1 and
// compressed text.
std::string text_chunk(std::string_view type, std::string_view keyword, std::string_view text) {
  std::string data(keyword);
  data += '\0';
  if (type == "zTXt") data += '\0' + zlib_compress(text);
  if (type == "iTXt") data += std::string("\0\0en\0\0", 6) + std::string(text);
  if (type == "iTXt-z") return png_chunk("iTXt", data + std::string("\1\0en\0\0", 6) + zlib_compress(text));
  if (type == "tEXt") data += text;
  return png_chunk(type, data);
}

// Found by fuzzing: both sides 2^32 - 1 overflowed the pixel count before libpng saw them.
TEST(PngRead, HeaderWithLargestSidesIsRefusedWithoutOverflow) {
  // Gives the length 13 and type IHDR, then eight 0xff bytes as width and height, with no further
  // header bytes or CRC. The decoder must refuse it with a runtime_error.
  const std::string header = PNG_SIGNATURE + std::string("\0\0\0\x0dIHDR", 8) + std::string(8, '\xff');
  EXPECT_THROW(decode_png(header), std::runtime_error);
}

TEST(PngRead, CollectsOrientationMetadataWhereverItStands) {
  const std::string tiff = tiff_with_orientation(6);
  // The decoder keeps this text verbatim, so the test compares it byte for byte and needs no
  // meaning for its digits.
  const std::string raw_profile = "\nexif\n      22\n457869660000" + std::string(20, '0') + "\n";
  const struct {
    const char* name;
    std::string before;
    std::string after;
    // Fields in the order exif, raw_profile_exif, xmp, matching the checks below.
    PictureMetadata expected;
    // clang-format off
  } cases[] = {
      {"eXIf before the image", png_chunk("eXIf", tiff), "", {tiff, "", ""}},
      {"eXIf after the image", "", png_chunk("eXIf", tiff), {tiff, "", ""}},
      {"first eXIf wins", png_chunk("eXIf", tiff), png_chunk("eXIf", "MM"), {tiff, "", ""}},
      {"raw profile in tEXt", text_chunk("tEXt", "Raw profile type exif", raw_profile), "", {"", raw_profile, ""}},
      {"raw profile in zTXt", text_chunk("zTXt", "Raw profile type exif", raw_profile), "", {"", raw_profile, ""}},
      {"XMP in iTXt", text_chunk("iTXt", "XML:com.adobe.xmp", "<x tiff:Orientation=\"3\"/>"), "",
       {"", "", "<x tiff:Orientation=\"3\"/>"}},
      {"compressed XMP in iTXt", "", text_chunk("iTXt-z", "XML:com.adobe.xmp", "<x/>"), {"", "", "<x/>"}},
      {"other keywords ignored", text_chunk("tEXt", "Comment", "tiff:Orientation=\"3\""), "", {"", "", ""}},
      {"eXIf with a wrong CRC ignored", with_byte_flipped(png_chunk("eXIf", tiff), 9), "", {"", "", ""}},
  };
  // clang-format on
  for (const auto& c : cases) {
    // c.before goes ahead of the image data and c.after behind it. In every case the single grey 7
    // must still decode. In the wrong-CRC case, byte 9 is the second data byte of the eXIf chunk,
    // so that chunk is dropped without failing the decode.
    const Picture picture = decode_png(png_file(ihdr(1, 1, 8, 0), c.before, {bytes({7})}, c.after));
    EXPECT_EQ(picture.metadata.exif, c.expected.exif) << c.name;
    EXPECT_EQ(picture.metadata.raw_profile_exif, c.expected.raw_profile_exif) << c.name;
    EXPECT_EQ(picture.metadata.xmp, c.expected.xmp) << c.name;
    EXPECT_EQ(pixels_of(picture.image), (std::vector<Rgba>{{7, 7, 7, 255}})) << c.name;
  }
}

TEST(PngRead, CompressedTextBeyondItsBoundIsAValueError) {
  // 3 << 20 spaces compress to a small chunk but inflate past the decoder's bound, which must be a
  // value_error rather than a general failure.
  const std::string bomb = text_chunk("zTXt", "XML:com.adobe.xmp", std::string(3 << 20, ' '));
  try {
    decode_png(png_file(ihdr(1, 1, 8, 0), bomb, {bytes({0})}));
    ADD_FAILURE() << "decoded";
  } catch (const value_error& e) {
    EXPECT_STREQ(e.what(), "Decompressed Data Too Large");
  }
}

TEST(PngRead, DamagedCompressedTextIsAGeneralFailure) {
  // Keyword, its NUL and compression method 0, followed by bytes that are not a zlib stream.
  std::string data = std::string("Raw profile type exif") + '\0' + '\0' + "not a zlib stream";
  const std::string png = png_file(ihdr(1, 1, 8, 0), png_chunk("zTXt", data), {bytes({0})});
  // The inner handler records a value_error as a failure and rethrows it, so EXPECT_THROW still
  // sees an exception; only a general runtime_error lets the test pass cleanly.
  EXPECT_THROW(
      {
        try {
          decode_png(png);
        } catch (const value_error&) {
          ADD_FAILURE() << "value error";
          throw;
        }
      },
      std::runtime_error);
}

}  // namespace
}  // namespace labeld::raster
