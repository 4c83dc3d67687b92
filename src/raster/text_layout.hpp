#pragma once
// Lines of text in one font face: their measured box and their antialiased drawing into
// an RGBA canvas. Positions are relative to the anchor, the left end of the first line's
// ascender line (the line at the font's ascender above the first baseline), y downward.

#include <cstdint>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "raster/font_face.hpp"
#include "raster/image.hpp"

namespace labeld::raster {

// Whole pixels relative to the anchor; right and bottom exclusive.
struct TextBox {
  std::int64_t left = 0;
  std::int64_t top = 0;
  std::int64_t right = 0;
  std::int64_t bottom = 0;
  friend bool operator==(const TextBox&, const TextBox&) = default;
};

// The text is split at each LF (a CR stays in its line); each line runs left to right from
// the anchor's x along its baseline, glyph after glyph at their advances, and line k sits
// k line pitches below the first. Kerning and shaping are not applied.
//
// `font` and `text` are borrowed and must outlive the layout. One layout serves one thread.
class TextLayout {
 public:
  // Measures the text. Throws std::runtime_error when the face cannot give a glyph.
  TextLayout(const FontFace& font, std::string_view text);

  // The smallest box holding every pixel that drawing can cover (the glyphs' outline
  // boxes); (0, 0, 0, 0) for a text without ink, an empty one included.
  const TextBox& box() const { return box_; }

  // Distance between the anchors of two lines: the height of "A" from the ascender line
  // down to the baseline (or to the lowest ink of "A" when that is lower), plus 4.
  std::int64_t line_pitch() const { return line_pitch_; }

  // Blends `ink` into `canvas` by glyph coverage with the anchor at (x, y); pixels off the
  // canvas are dropped, pixels no glyph touches keep their value. Each distinct glyph is
  // rasterised once per layout. Throws std::runtime_error when a glyph cannot be drawn.
  void draw(RgbaImage& canvas, std::int64_t x, std::int64_t y, RgbaPixel ink);

  // Draws in opaque ink into a plane of coverage (0 none, 255 full), which ends as the
  // alpha channel that `draw` would leave on a transparent canvas; the colour of such ink
  // is known without storing it.
  void draw_coverage(GreyImage& coverage, std::int64_t x, std::int64_t y);

 private:
  struct Coverage {
    std::int64_t left = 0;  // from the glyph origin, y downward from the baseline
    std::int64_t top = 0;
    int width = 0;
    int rows = 0;
    std::vector<std::uint8_t> levels;  // rows x width, 0 untouched to 255 covered
  };
  struct Glyph {
    FT_Pos advance = 0;  // 26.6 pixels
    bool has_ink = false;
    TextBox ink;  // outline box from the glyph origin on the baseline, y downward
    bool rasterised = false;
    Coverage coverage;
  };

  // The glyph of a character, measured on first use.
  std::pair<FT_UInt, Glyph&> glyph_for(char32_t code_point);
  const Coverage& coverage_of(FT_UInt index, Glyph& glyph);
  template <typename Visit>
  void for_each_glyph(Visit&& visit);
  template <typename Canvas, typename Blend>
  void draw_glyphs(Canvas& canvas, std::int64_t x, std::int64_t y, Blend blend);

  FT_Face face_;
  std::string_view text_;
  std::unordered_map<FT_UInt, Glyph> glyphs_;
  std::int64_t ascender_ = 0;
  std::int64_t line_pitch_ = 0;
  TextBox box_;
};

}  // namespace labeld::raster
