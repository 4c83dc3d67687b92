/*
 * Tests apply_orientation, which rotates or mirrors an RGBA image for EXIF orientation values 1 to
 * 8, and picture_orientation, which reads that value from a picture's EXIF block, its hex raw
 * profile or its XMP text. A parameterised test follows every pixel of a 3 by 2 image through all
 * eight values and two unknown ones. The remaining tests fix which source wins when several are
 * present. They also require that malformed EXIF blocks and raw profiles throw runtime_error
 * rather than yield a value.
 */
#include "raster/exif_orientation.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "support/picture_fixtures.hpp"

namespace labeld::raster {
namespace {

using namespace testing_support;

// 3 x 2, every pixel different in every channel, read back through the red channel:
//   1 2 3
//   4 5 6
RgbaImage asymmetric() {
  // Red is k+1, so the expected layout can be read from red alone. Green, blue and alpha come from
  // the same k, so a channel left behind shows up.
  RgbaImage image(3, 2);
  for (int k = 0; k < 6; ++k) {
    image.pixels[k * 4] = static_cast<std::uint8_t>(k + 1);
    image.pixels[k * 4 + 1] = static_cast<std::uint8_t>(10 * (k + 1));
    image.pixels[k * 4 + 2] = static_cast<std::uint8_t>(100 + k);
    image.pixels[k * 4 + 3] = static_cast<std::uint8_t>(200 + k);
  }
  return image;
}

struct OrientationCase {
  int orientation;
  int width;
  std::vector<int> reds;  // row by row
};

class ApplyOrientation : public ::testing::TestWithParam<OrientationCase> {};

TEST_P(ApplyOrientation, MovesEveryPixelWhole) {
  const OrientationCase& c = GetParam();
  const RgbaImage upright = apply_orientation(asymmetric(), c.orientation);

  ASSERT_EQ(upright.width, c.width);
  // Orientations 5 to 8 swap the sides, so a width of 2 implies a height of 3.
  ASSERT_EQ(upright.height, 6 / c.width);
  for (int k = 0; k < 6; ++k) {
    const std::uint8_t* p = upright.pixels.data() + k * 4;
    // The expected red names the source pixel, and the other three channel values follow from it.
    const int source = c.reds[k] - 1;
    EXPECT_EQ(p[0], c.reds[k]) << "pixel " << k;
    // The other channels travel with the pixel.
    EXPECT_EQ(p[1], 10 * (source + 1));
    EXPECT_EQ(p[2], 100 + source);
    EXPECT_EQ(p[3], 200 + source);
  }
}

// Each reds list is the upright image row by row. For 6, a quarter turn clockwise, the bottom-left
// 4 becomes the top-left pixel and the old top-left 1 moves beside it.
INSTANTIATE_TEST_SUITE_P(OneToEight, ApplyOrientation,
                         ::testing::Values(OrientationCase{1, 3, {1, 2, 3, 4, 5, 6}},  //
                                           OrientationCase{2, 3, {3, 2, 1, 6, 5, 4}},  // mirrored left to right
                                           OrientationCase{3, 3, {6, 5, 4, 3, 2, 1}},  // half turn
                                           OrientationCase{4, 3, {4, 5, 6, 1, 2, 3}},  // mirrored top to bottom
                                           OrientationCase{5, 2, {1, 4, 2, 5, 3, 6}},  // across the main diagonal
                                           OrientationCase{6, 2, {4, 1, 5, 2, 6, 3}},  // quarter turn clockwise
                                           OrientationCase{7, 2, {6, 3, 5, 2, 4, 1}},  // across the other diagonal
                                           OrientationCase{8, 2, {3, 6, 2, 5, 1, 4}},  // quarter turn counter-clockwise
                                           OrientationCase{0, 3, {1, 2, 3, 4, 5, 6}},  // unknown values change nothing
                                           OrientationCase{9, 3, {1, 2, 3, 4, 5, 6}}));

// Builds raw-profile text in this order: a newline, exif, a newline, a space-padded byte count and
// newline, then the block in lowercase hex. A line break follows every 36 bytes, and a final
// newline ends the text.
std::string raw_profile(std::string_view block) {
  static constexpr char HEX[] = "0123456789abcdef";
  std::string text = "\nexif\n      " + std::to_string(block.size()) + "\n";
  for (std::size_t k = 0; k < block.size(); ++k) {
    const auto byte = static_cast<unsigned char>(block[k]);
    text += HEX[byte >> 4];
    text += HEX[byte & 15];
    if (k % 36 == 35) text += '\n';
  }
  return text + "\n";
}

// IFD0 with one entry of another tag, so the block is valid but names no orientation.
const std::string TIFF_WITHOUT_ORIENTATION =
    bytes({'M', 'M', 0, 42, 0, 0, 0, 8, 0, 1, 0x01, 0x0F, 0, 2, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0});

TEST(PictureOrientation, ReadsEachSourceInItsOrder) {
  // The metadata fields are EXIF, raw profile and XMP, in that order. EXIF beats the raw profile
  // and XMP, but XMP is read only when EXIF lacks the tag: an EXIF value of 9 gives 1 even though
  // XMP says 6. XMP is accepted as an attribute in either quote style or as an element. A name
  // with no value gives 1.
  const struct {
    const char* name;
    PictureMetadata metadata;
    int expected;
  } cases[] = {
      {"no metadata", {}, 1},
      {"EXIF big-endian", {tiff_with_orientation(6), "", ""}, 6},
      {"EXIF little-endian", {tiff_with_orientation(8, false), "", ""}, 8},
      {"EXIF block still carrying its Exif prefix", {EXIF_HEADER + tiff_with_orientation(3), "", ""}, 3},
      {"EXIF value outside 1 to 8", {tiff_with_orientation(9), "", "tiff:Orientation=\"6\""}, 1},
      {"EXIF wins over XMP", {tiff_with_orientation(2), "", "tiff:Orientation=\"6\""}, 2},
      {"EXIF without the tag falls back to XMP", {TIFF_WITHOUT_ORIENTATION, "", "tiff:Orientation=\"6\""}, 6},
      {"raw profile", {"", raw_profile(EXIF_HEADER + tiff_with_orientation(5)), ""}, 5},
      {"eXIf preferred to raw profile", {tiff_with_orientation(4), raw_profile(tiff_with_orientation(5)), ""}, 4},
      {"XMP attribute", {"", "", "<rdf:Description tiff:Orientation=\"8\" tiff:Make=\"x\"/>"}, 8},
      {"XMP attribute in single quotes", {"", "", "<d tiff:Orientation='7'/>"}, 7},
      {"XMP element", {"", "", "<tiff:Orientation>3</tiff:Orientation>"}, 3},
      {"XMP name without a value", {"", "", "xmlns:tiff tiff:Orientation x"}, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(picture_orientation(c.metadata), c.expected) << c.name;
}

TEST(PictureOrientation, MalformedExifFailsWithADescription) {
  const std::string good = tiff_with_orientation(6);
  // As the case names say, changing byte 7 moves the IFD0 offset past the end, and changing byte 9
  // claims more entries than the block holds.
  std::string ifd_past_end = good;
  ifd_past_end[7] = 100;
  std::string too_many_entries = good;
  too_many_entries[9] = 2;
  const struct {
    const char* name;
    PictureMetadata metadata;
  } cases[] = {
      {"shorter than a header", {"MM\0*", "", ""}},
      {"no byte order mark", {"XX" + good.substr(2), "", ""}},
      {"wrong magic number", {"MM\0\x2b" + good.substr(4), "", ""}},
      {"IFD0 offset past the end", {ifd_past_end, "", ""}},
      {"IFD0 entries past the end", {too_many_entries, "", ""}},
      {"raw profile without a count", {"", "\nexif\n\n4d4d", ""}},
      {"raw profile with a non-hex character", {"", "\nexif\n 2\n4g4d", ""}},
      {"raw profile shorter than its count", {"", "\nexif\n 30\n4d4d002a", ""}},
      {"raw profile with an absurd count", {"", "\nexif\n 99999999999999999999999\n4d", ""}},
  };
  for (const auto& c : cases) {
    // Any non-empty description is accepted, but returning an orientation instead of throwing
    // counts as a failure.
    try {
      picture_orientation(c.metadata);
      ADD_FAILURE() << c.name << ": read";
    } catch (const std::runtime_error& e) {
      EXPECT_STRNE(e.what(), "") << c.name;
    }
  }
}

}  // namespace
}  // namespace labeld::raster
