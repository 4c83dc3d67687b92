/*
 * Tests FontFace, which loads a font file or the first face of a collection at a pixel size
 * through FreeType, or a built-in default that has no path. A load reports the face's path, size
 * and family. An unusable path throws io_error naming the file, while a size below one throws
 * invalid_argument. The built-in default is compared with the DejaVu Sans file by laying out every
 * printable ASCII character with TextLayout.
 */
#include "raster/font_face.hpp"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "raster/text_layout.hpp"
#include "support/font_fixtures.hpp"

namespace labeld::raster {
namespace {

using testing_support::DEJAVU_SANS;
using testing_support::DEJAVU_SANS_MONO;
using testing_support::FontFolder;

TEST(FontFaceTest, LoadsAFontFileAtTheRequestedPixelSize) {
  const FontFace font = FontFace::load(DEJAVU_SANS, 152);

  EXPECT_EQ(font.path(), DEJAVU_SANS);
  EXPECT_EQ(font.pixel_size(), 152);
  EXPECT_FALSE(font.is_default());
  // The requested pixel size must reach FreeType as the face's y_ppem.
  EXPECT_EQ(font.ft_face()->size->metrics.y_ppem, 152);
  EXPECT_STREQ(font.ft_face()->family_name, "DejaVu Sans");
}

// Swapping the order of the two fonts shows that the first face is taken, whichever family it is,
// while num_faces still counts both.
TEST(FontFaceTest, ACollectionYieldsItsFirstFace) {
  const std::string sans = testing_support::read_file(DEJAVU_SANS);
  const std::string mono = testing_support::read_file(DEJAVU_SANS_MONO);
  const struct {
    std::vector<std::string> fonts;
    const char* first_family;
  } cases[] = {
      {{mono, sans}, "DejaVu Sans Mono"},
      {{sans, mono}, "DejaVu Sans"},
  };
  FontFolder folder;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.first_family);
    const std::string path = folder.file("fonts.ttc", testing_support::make_collection(c.fonts));

    const FontFace font = FontFace::load(path, 10);

    EXPECT_EQ(font.ft_face()->num_faces, 2);
    EXPECT_STREQ(font.ft_face()->family_name, c.first_family);
    EXPECT_EQ(font.path(), path);
  }
}

// Each case fails in a different way: a missing file, a directory, text, an empty file, a
// truncated font, a collection with no faces, and a device.
TEST(FontFaceTest, APathThatIsNoUsableFontFailsAsInputOutput) {
  FontFolder folder;
  const std::string font = testing_support::read_file(DEJAVU_SANS);
  const struct {
    const char* what;
    std::string path;
  } cases[] = {
      {"missing", folder.missing("absent.ttf")},
      {"a directory", folder.folder("fonts.ttc")},
      {"text", folder.file("notes.ttf", "this is not a font\n")},
      {"empty", folder.file("empty.ttf", "")},
      {"cut short", folder.file("cut.ttf", font.substr(0, 200))},
      {"a collection of nothing", folder.file("none.ttc", testing_support::make_collection({}))},
      {"a device", "/dev/null"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    try {
      // Every case must throw io_error, and a load that succeeds is a failure.
      FontFace::load(c.path, 10);
      ADD_FAILURE() << "loaded";
    } catch (const io_error& e) {
      // The log line that reports it is only useful if it names the file.
      EXPECT_NE(std::string(e.what()).find(c.path), std::string::npos) << e.what();
    }
  }
}

// A size of zero throws invalid_argument rather than io_error, both for a file and for the
// built-in default.
TEST(FontFaceTest, ASizeBelowOneIsACallersMistakeNotAnUnreadableFont) {
  EXPECT_THROW(FontFace::load(DEJAVU_SANS, 0), std::invalid_argument);
  EXPECT_THROW(FontFace::load_default(0), std::invalid_argument);
}

TEST(FontFaceTest, TheBuiltInDefaultFontIsDejaVuSansWithoutAPath) {
  const FontFace font = FontFace::load_default(40);

  EXPECT_TRUE(font.is_default());
  EXPECT_FALSE(font.path().has_value());
  EXPECT_EQ(font.pixel_size(), 40);
  EXPECT_STREQ(font.ft_face()->family_name, "DejaVu Sans");
  EXPECT_STREQ(font.ft_face()->style_name, "Book");
}

// Boxes are compared one character at a time and then for the whole string, so a mismatch in a
// single glyph or in how the glyphs combine both show up.
TEST(FontFaceTest, TheBuiltInDefaultFontMeasuresPrintableAsciiLikeTheSystemFile) {
  std::string ascii;
  for (char c = ' '; c <= '~'; ++c) ascii += c;
  const FontFace built_in = FontFace::load_default(152);
  const FontFace file = FontFace::load(DEJAVU_SANS, 152);

  for (const char c : ascii) {
    const std::string one(1, c);
    EXPECT_EQ(TextLayout(built_in, one).box(), TextLayout(file, one).box()) << "character " << one;
  }
  EXPECT_EQ(TextLayout(built_in, ascii).box(), TextLayout(file, ascii).box());
}

}  // namespace
}  // namespace labeld::raster
