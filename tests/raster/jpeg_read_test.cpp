/*
 * Exercises the JPEG decoder, both whole through decode_jpeg and row by row through JpegReader, on
 * files built by the fixture helpers. A parameterised suite checks that every stored colour space
 * decodes to opaque RGB within TOLERANCE. Other tests check which APP1 segments become metadata,
 * the exact failure text for damaged files, and that incremental reading matches a whole decode.
 * They also check that a failed reader stays failed and that size and scan-work bounds refuse
 * files before any decoding. failure_of turns any outcome into one string, so each case table can
 * list the expected result as text.
 */
#include "raster/jpeg_read.hpp"

#include <gtest/gtest.h>

#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "support/picture_fixtures.hpp"

namespace labeld::raster {
namespace {

using namespace testing_support;

// Width and height of every layout made by jpeg_layout, unless a test overrides them after the
// call.
constexpr int SIDE = 16;
// Flat areas survive JPEG at quality 100 up to rounding in the colour transforms.
constexpr int TOLERANCE = 3;

struct ColourCase {
  std::string name;
  JpegLayout layout;
  // One value per component; every sampled pixel of the decoded picture must come back as rgb, so
  // the whole picture carries this one colour.
  std::vector<unsigned char> stored;  // the samples as the file stores them
  // Expected decoded R, G, B, compared channel by channel within TOLERANCE.
  std::vector<int> rgb;
};

// Lets gtest print a failing case by its name instead of dumping the byte vectors.
void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class JpegColour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(JpegColour, DecodesToOpaqueRgb) {
  const ColourCase& c = GetParam();
  const std::string jpeg = flat_jpeg(c.layout, c.stored);
  ASSERT_FALSE(jpeg.empty());

  const Picture picture = decode_jpeg(jpeg);

  ASSERT_EQ(picture.image.width, SIDE);
  ASSERT_EQ(picture.image.height, SIDE);
  // A step of 5 visits 0, 5, 10 and 15 in each direction, so both edges and the interior of the
  // 16-pixel side are sampled.
  for (int y = 0; y < SIDE; y += 5) {
    for (int x = 0; x < SIDE; x += 5) {
      const std::uint8_t* p = picture.image.at(x, y);
      for (int channel = 0; channel < 3; ++channel) {
        EXPECT_LE(std::abs(p[channel] - c.rgb[channel]), TOLERANCE) << "channel " << channel << " at " << x << "," << y;
      }
      // JPEG carries no transparency, so the decoder must fill alpha fully opaque for every colour
      // space.
      EXPECT_EQ(p[3], 255);
    }
  }
}

// in is the colour space of the samples handed to the encoder, stored is the one written into the
// file, and adobe asks for the Adobe marker that the CMYK and YCCK cases depend on.
JpegLayout jpeg_layout(int components, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool adobe = false) {
  JpegLayout s;
  s.width = SIDE;
  s.height = SIDE;
  s.components = components;
  s.in_colour = in;
  s.jpeg_colour = stored;
  s.adobe_marker = adobe;
  return s;
}

// Ink C 0, M 128, Y 0, K 64: light 255, 127, 255 under black's 191 gives 191, 95, 191.
INSTANTIATE_TEST_SUITE_P(
    ColourSpaces, JpegColour,
    ::testing::Values(
        ColourCase{"Grey", jpeg_layout(1, JCS_GRAYSCALE, JCS_GRAYSCALE), {100}, {100, 100, 100}},
        ColourCase{"YCbCr", jpeg_layout(3, JCS_RGB, JCS_YCbCr), {200, 40, 90}, {200, 40, 90}},
        ColourCase{"Rgb", jpeg_layout(3, JCS_RGB, JCS_RGB), {10, 220, 130}, {10, 220, 130}},
        ColourCase{"CmykInkAmounts", jpeg_layout(4, JCS_CMYK, JCS_CMYK), {0, 128, 0, 64}, {191, 95, 191}},
        ColourCase{"AdobeCmykStoredInverted",
                   jpeg_layout(4, JCS_CMYK, JCS_CMYK, true),
                   {255, 127, 255, 191},
                   {191, 95, 191}},
        ColourCase{"AdobeYcck", jpeg_layout(4, JCS_CMYK, JCS_YCCK, true), {255, 127, 255, 191}, {191, 95, 191}},
        ColourCase{"AdobeCmykFullBlack", jpeg_layout(4, JCS_CMYK, JCS_CMYK, true), {255, 255, 255, 0}, {0, 0, 0}}),
    [](const auto& test) { return test.param.name; });

// The first APP1 segment is neither Exif nor XMP and must be skipped. After it, Exif and XMP each
// appear twice, and only the first of each may be kept. Its header or namespace prefix is
// stripped, so orientation 3 and "<second/>" must not appear.
TEST(JpegRead, KeepsTheFirstExifAndXmpSegments) {
  JpegLayout with_markers = jpeg_layout(1, JCS_GRAYSCALE, JCS_GRAYSCALE);
  const std::string tiff = tiff_with_orientation(8);
  const std::string xmp = "<x:xmpmeta tiff:Orientation=\"6\"/>";
  // The XMP namespace prefix ends in a NUL and is 29 bytes long, so the explicit length is needed
  // to keep that NUL in the string.
  const std::string xmp_prefix("http://ns.adobe.com/xap/1.0/\0", 29);
  with_markers.markers = {{JPEG_APP0 + 1, "Other\0stuff"},
                          {JPEG_APP0 + 1, EXIF_HEADER + tiff},
                          {JPEG_APP0 + 1, xmp_prefix + xmp},
                          {JPEG_APP0 + 1, EXIF_HEADER + tiff_with_orientation(3)},
                          {JPEG_APP0 + 1, xmp_prefix + "<second/>"}};

  const Picture picture = decode_jpeg(flat_jpeg(with_markers, {0}));

  EXPECT_EQ(picture.metadata.exif, tiff);
  EXPECT_EQ(picture.metadata.xmp, xmp);
  // A JPEG gives no raw-profile text, so this field stays empty.
  EXPECT_EQ(picture.metadata.raw_profile_exif, "");
}

// Built once and shared by the damage and pixel-limit tests below.
const std::string GREY_JPEG = flat_jpeg(jpeg_layout(1, JCS_GRAYSCALE, JCS_GRAYSCALE), {50});

// Returns "decoded" on success, the bare runtime_error text, or the value_error text prefixed with
// "value error". Callers can then insist that damaged data is a general failure. The value_error
// handler comes first so it still gets its prefix if value_error derives from runtime_error.
std::string failure_of(const std::string& jpeg) {
  try {
    decode_jpeg(jpeg);
  } catch (const value_error& e) {
    return std::string("value error: ") + e.what();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "decoded";
}

TEST(JpegRead, DamagedDataFailsWithTheDecodersText) {
  const struct {
    const char* name;
    std::string jpeg;
    std::string failure;
  } cases[] = {
      {"start marker only", "\xFF\xD8\xFF", "Premature end of JPEG file"},
      {"cut in the middle", GREY_JPEG.substr(0, GREY_JPEG.size() / 2), "Premature end of JPEG file"},
      {"cut before the image data", GREY_JPEG.substr(0, GREY_JPEG.find("\xFF\xDA")), "Premature end of JPEG file"},
      {"garbage after the start marker", "\xFF\xD8\xFF" + std::string(40, 'x'), ""},
  };
  for (const auto& c : cases) {
    const std::string failure = failure_of(c.jpeg);
    EXPECT_NE(failure, "decoded") << c.name;
    EXPECT_FALSE(failure.starts_with("value error")) << c.name;
    // An empty expected text pins nothing but the kind of failure, as for the garbage case, whose
    // exact message is left open.
    if (!c.failure.empty()) {
      EXPECT_EQ(failure, c.failure) << c.name;
    }
  }
}

// A picture that changes down its rows, so a row decoded into the wrong place shows.
std::string tall_jpeg(int components, J_COLOR_SPACE in, J_COLOR_SPACE stored, bool progressive) {
  // A height of 100 makes the reader need several read_rows calls.
  JpegLayout layout = jpeg_layout(components, in, stored);
  layout.height = 100;
  layout.progressive = progressive;
  std::vector<unsigned char> pixels;
  for (int y = 0; y < layout.height; ++y) {
    // Each row's samples rise by 2 from the row above, topping out at 99 * 2 + 6 = 204, so a row
    // decoded into the wrong place differs from its neighbours.
    for (int k = 0; k < layout.width * components; ++k) pixels.push_back(static_cast<unsigned char>(y * 2 + k % 7));
  }
  return jpeg_file(layout, pixels);
}

TEST(JpegRead, RowsArriveFromTheTopInSmallGroups) {
  const struct {
    const char* name;
    std::string jpeg;
  } cases[] = {
      {"baseline", tall_jpeg(3, JCS_RGB, JCS_YCbCr, false)},
      {"progressive", tall_jpeg(3, JCS_RGB, JCS_YCbCr, true)},
      {"grey", tall_jpeg(1, JCS_GRAYSCALE, JCS_GRAYSCALE, false)},
      {"CMYK", tall_jpeg(4, JCS_CMYK, JCS_CMYK, false)},
  };
  for (const auto& c : cases) {
    JpegReader reader(c.jpeg);
    ASSERT_EQ(reader.height(), 100) << c.name;
    RgbaImage image(reader.width(), reader.height(), UNSET);
    int rows = 0;
    int calls = 0;
    while (rows < reader.height()) {
      // read_rows returns the total number of rows decoded so far, not the count from this one
      // call. The total must grow strictly and never pass the height.
      const int now = reader.read_rows(image);
      ASSERT_GT(now, rows) << c.name;
      ASSERT_LE(now, reader.height()) << c.name;
      rows = now;
      ++calls;
    }
    // At least four calls shows the 100 rows come in small groups rather than all at once.
    EXPECT_GE(calls, 4) << c.name;
    // Once everything is decoded, a further call returns the full height instead of failing.
    EXPECT_EQ(reader.read_rows(image), reader.height()) << c.name;
    // The incremental path must place every row exactly where the one-shot decoder puts it.
    EXPECT_EQ(image, decode_jpeg(c.jpeg).image) << c.name;
  }
}

TEST(JpegRead, ADecodingThatFailedKeepsFailing) {
  const std::string jpeg = tall_jpeg(3, JCS_RGB, JCS_YCbCr, false);
  const std::size_t image_data = jpeg.find("\xFF\xDA");
  // The cut falls halfway through the data after the start-of-scan marker. The reader's header
  // parsing therefore succeeds, and the failure only surfaces inside read_rows.
  const std::string cut = jpeg.substr(0, image_data + (jpeg.size() - image_data) / 2);
  JpegReader reader(cut);
  RgbaImage image(reader.width(), reader.height(), UNSET);
  std::string failure;
  try {
    while (reader.read_rows(image) < reader.height()) {
    }
  } catch (const std::runtime_error& error) {
    failure = error.what();
  }
  EXPECT_EQ(failure, "Premature end of JPEG file");
  // After one failure, another read throws again rather than returning a partial row count.
  EXPECT_THROW(reader.read_rows(image), std::runtime_error);
}

// with_jpeg_size declares 20000 x 10000 = 200000000 pixels over the tiny real data. The refusal
// names that product, so the size check runs before any decoding.
TEST(JpegRead, PixelLimitIsCheckedBeforeDecoding) {
  EXPECT_EQ(failure_of(with_jpeg_size(GREY_JPEG, 20000, 10000)),
            "Image size (200000000 pixels) exceeds limit of 178956970 pixels, could be decompression bomb DOS attack.");
}

// Repeating the final refinement scan is tolerated by libjpeg (a warning per scan), so a
// file built this way costs whatever its scans cover: the bound on that work stops it
// before anything is decoded. libjpeg's usual progressive script covers each block six
// times; restart markers and colour scans of their own must not be mistaken for more.
TEST(JpegRead, ScansThatRepeatTheWorkPastAnyPhotoAreRefused) {
  JpegLayout grey = jpeg_layout(1, JCS_GRAYSCALE, JCS_GRAYSCALE);
  grey.progressive = true;
  JpegLayout colour_with_restarts = jpeg_layout(3, JCS_RGB, JCS_YCbCr);
  colour_with_restarts.width = 64;
  colour_with_restarts.height = 64;
  colour_with_restarts.progressive = true;
  colour_with_restarts.restart_rows = 1;
  const std::string refused =
      "JPEG scans would decode its blocks more than 32 times over, far more work than any "
      "photo needs";
  // Twenty extra copies of the last scan still decode, while forty or six hundred are refused.
  // Together these cases bracket the 32-fold bound named in the refusal text.
  const struct {
    std::string name;
    std::string jpeg;
    std::string failure;
  } cases[] = {
      {"grey", flat_jpeg(grey, {50}), "decoded"},
      {"grey, last scan 20 times more", with_last_scan_repeated(flat_jpeg(grey, {50}), 20), "decoded"},
      {"grey, last scan 40 times more", with_last_scan_repeated(flat_jpeg(grey, {50}), 40), refused},
      {"grey, last scan 600 times more", with_last_scan_repeated(flat_jpeg(grey, {50}), 600), refused},
      {"colour with restart markers", flat_jpeg(colour_with_restarts, {200, 40, 90}), "decoded"},
  };
  for (const auto& c : cases) EXPECT_EQ(failure_of(c.jpeg), c.failure) << c.name;
}

}  // namespace
}  // namespace labeld::raster
