#include "raster/text_layout.hpp"

#include <gtest/gtest.h>

#include <string>

#include "raster/composite.hpp"
#include "raster/font_face.hpp"
#include "support/font_fixtures.hpp"
#include "test_images.hpp"

namespace labeld::raster {
namespace {

using testing_support::DEJAVU_SANS;
using testing_support::pixel_at;

// At 2048 pixels per em one DejaVu Sans font unit is one pixel, so the expected boxes are
// the font's own numbers: ascender 1901; "A" x 16..1384, y 0..1493, advance 1401; "g" x
// 113..1114, y -426..1147, advance 1300; "j" x -37..377, y -426..1556; space advance 651.
// Boxes are measured down from the ascender line, so y becomes 1901 - y.
constexpr int UNIT_SIZE = 2048;
constexpr std::int64_t UNIT_PITCH = 1901 + 4;

TEST(TextLayoutTest, MeasuresTheInkBoxFromTheFirstAscenderLine) {
  const FontFace font = FontFace::load(DEJAVU_SANS, UNIT_SIZE);
  const struct {
    const char* text;
    TextBox box;
  } cases[] = {
      {"", {0, 0, 0, 0}},
      {"   ", {0, 0, 0, 0}},
      {"A", {16, 408, 1384, 1901}},
      {"AA", {16, 408, 1401 + 1384, 1901}},
      {" A", {651 + 16, 408, 651 + 1384, 1901}},
      {"g", {113, 754, 1114, 1901 + 426}},
      {"j", {-37, 345, 377, 1901 + 426}},
      {"A\nA", {16, 408, 1384, UNIT_PITCH + 1901}},
      {"\nA", {16, UNIT_PITCH + 408, 1384, UNIT_PITCH + 1901}},
      {"A\n", {16, 408, 1384, 1901}},
      {"gA\nj", {-37, 408, 1300 + 1384, UNIT_PITCH + 1901 + 426}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextLayout(font, c.text).box(), c.box) << "text \"" << c.text << "\"";
  }
}

TEST(TextLayoutTest, LinePitchIsTheHeightOfCapitalAPlusFour) {
  const struct {
    int size;
    std::int64_t pitch;
  } cases[] = {
      {UNIT_SIZE, UNIT_PITCH}, {100, 93 + 4},  // ascender 92.8 pixels, rounded up to the whole pixel FreeType reports
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextLayout(FontFace::load(DEJAVU_SANS, c.size), "x").line_pitch(), c.pitch) << "size " << c.size;
  }
}

TEST(TextLayoutTest, OddCharactersAreOrdinaryGlyphsOnTheirLine) {
  const FontFace font = FontFace::load(DEJAVU_SANS, 100);
  const struct {
    std::string text;
    std::string same_as;
  } cases[] = {
      // DejaVu has no glyph for CR or for CJK, so both draw the missing-glyph box.
      {"A\rA",
       "A\xE4\xBD\xA0"
       "A"},
      {"A\xFF"
       "B",
       "A\xEF\xBF\xBD"
       "B"},  // a stray byte reads as U+FFFD
      {std::string("A\0B", 3),
       "A\xE4\xBD\xA0"
       "B"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TextLayout(font, c.text).box(), TextLayout(font, c.same_as).box()) << c.same_as;
  }
}

// A canvas of the text's box plus `margin` on each side, filled with `background`, with the
// text drawn so that its box starts at (margin, margin).
RgbaImage draw_framed(const std::string& text, int size, int margin, RgbaPixel background) {
  const FontFace font = FontFace::load(DEJAVU_SANS, size);
  TextLayout layout(font, text);
  const TextBox box = layout.box();
  RgbaImage canvas = filled_rgba(static_cast<int>(box.right - box.left) + 2 * margin,
                                 static_cast<int>(box.bottom - box.top) + 2 * margin, background);
  layout.draw(canvas, margin - box.left, margin - box.top, {0, 0, 0, 255});
  return canvas;
}

TEST(TextLayoutTest, DrawingStaysInsideTheMeasuredBox) {
  const RgbaPixel background{12, 34, 56, 78};
  const int margin = 3;
  const struct {
    const char* text;
    bool ink_on_every_edge;  // outlines without curves reach their box exactly
  } cases[] = {{"A", true}, {"H\nA", true}, {"gj\nQ@", false}, {"Hello\nworld\n", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const RgbaImage canvas = draw_framed(c.text, 100, margin, background);
    const int right = canvas.width - margin;
    const int bottom = canvas.height - margin;

    bool ink_left = false, ink_right = false, ink_top = false, ink_bottom = false;
    for (int y = 0; y < canvas.height; ++y) {
      for (int x = 0; x < canvas.width; ++x) {
        const bool inside = x >= margin && x < right && y >= margin && y < bottom;
        const bool touched = pixel_at(canvas, x, y) != background;
        if (!inside) {
          ASSERT_FALSE(touched) << "ink outside the box at " << x << "," << y;
          continue;
        }
        ink_left |= touched && x == margin;
        ink_right |= touched && x == right - 1;
        ink_top |= touched && y == margin;
        ink_bottom |= touched && y == bottom - 1;
      }
    }
    if (c.ink_on_every_edge) {
      EXPECT_TRUE(ink_left && ink_right && ink_top && ink_bottom);
    }
  }
}

TEST(TextLayoutTest, CoverageBlendsTheInkOverTheCanvas) {
  const RgbaImage over_clear = draw_framed("H", 100, 0, TRANSPARENT_WHITE);
  const RgbaImage over_white = draw_framed("H", 100, 0, {255, 255, 255, 255});

  int full = 0, partial = 0;
  for (int y = 0; y < over_clear.height; ++y) {
    for (int x = 0; x < over_clear.width; ++x) {
      const RgbaPixel clear = pixel_at(over_clear, x, y);
      const RgbaPixel white = pixel_at(over_white, x, y);
      if (clear == TRANSPARENT_WHITE) {
        EXPECT_EQ(white, (RgbaPixel{255, 255, 255, 255}));
        continue;
      }
      // Over nothing the ink keeps its colour and the coverage becomes the alpha; over
      // opaque white the same coverage gives the matching grey.
      ASSERT_EQ(clear[0], 0);
      ASSERT_EQ(clear[1], 0);
      ASSERT_EQ(clear[2], 0);
      ASSERT_EQ(white[3], 255);
      ASSERT_EQ(white[0], white[1]);
      ASSERT_EQ(white[0], white[2]);
      ASSERT_NEAR(white[0], 255 - clear[3], 1) << "at " << x << "," << y;
      (clear[3] == 255 ? full : partial) += 1;
    }
  }
  EXPECT_GT(full, 0);
  EXPECT_GT(partial, 0);
}

// Whether `shifted`, in the rectangle of `size` at (dx, dy), holds `reference` moved by
// (dx, dy).
bool holds_shifted(const RgbaImage& shifted, const RgbaImage& reference, int dx, int dy, int width, int height) {
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      if (pixel_at(shifted, x + dx, y + dy) != pixel_at(reference, x, y)) return false;
    }
  }
  return true;
}

TEST(TextLayoutTest, LinesStackByThePitchAndRepeatedGlyphsDrawAlike) {
  const RgbaImage one = draw_framed("A", 100, 0, TRANSPARENT_WHITE);
  const std::int64_t pitch = TextLayout(FontFace::load(DEJAVU_SANS, 100), "").line_pitch();
  const int advance = 68;  // 68.41 pixels, the pen rounded to whole pixels

  const RgbaImage two_lines = draw_framed("A\nA", 100, 0, TRANSPARENT_WHITE);
  const RgbaImage two_glyphs = draw_framed("AA", 100, 0, TRANSPARENT_WHITE);

  ASSERT_EQ(two_lines.height, pitch + one.height);
  EXPECT_TRUE(holds_shifted(two_lines, one, 0, 0, one.width, one.height));
  EXPECT_TRUE(holds_shifted(two_lines, one, 0, static_cast<int>(pitch), one.width, one.height));
  ASSERT_EQ(two_glyphs.width, advance + one.width);
  EXPECT_TRUE(holds_shifted(two_glyphs, one, 0, 0, one.width, one.height));
  EXPECT_TRUE(holds_shifted(two_glyphs, one, advance, 0, one.width, one.height));
}

TEST(TextLayoutTest, DrawingOffTheCanvasKeepsOnlyTheVisiblePart) {
  const FontFace font = FontFace::load(DEJAVU_SANS, 60);
  TextLayout layout(font, "Wg\nAy");
  const TextBox box = layout.box();
  const int width = static_cast<int>(box.right - box.left);
  const int height = static_cast<int>(box.bottom - box.top);
  RgbaImage reference = filled_rgba(width, height, TRANSPARENT_WHITE);
  layout.draw(reference, -box.left, -box.top, {0, 0, 0, 255});

  const struct {
    int dx, dy;
  } offsets[] = {{-30, -10}, {40, 25}, {width - 1, height - 1}, {-width, 0}, {0, height}, {-100000, 100000}};
  for (const auto& o : offsets) {
    SCOPED_TRACE(testing::Message() << "offset " << o.dx << "," << o.dy);
    RgbaImage canvas = filled_rgba(width, height, TRANSPARENT_WHITE);
    layout.draw(canvas, -box.left + o.dx, -box.top + o.dy, {0, 0, 0, 255});
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const int sx = x - o.dx, sy = y - o.dy;
        const bool from_reference = sx >= 0 && sx < width && sy >= 0 && sy < height;
        ASSERT_EQ(pixel_at(canvas, x, y), from_reference ? pixel_at(reference, sx, sy) : TRANSPARENT_WHITE)
            << "at " << x << "," << y;
      }
    }
  }
}

}  // namespace
}  // namespace labeld::raster
