/*
 * Measures a text and draws it with one FreeType face. The constructor reads the ascender, derives
 * the line pitch from the glyph for 'A', then walks every glyph through for_each_glyph to grow
 * box_ from their outline boxes. for_each_glyph decodes the UTF-8 text, moves the pen by each
 * glyph's advance in 26.6 units, and moves the baseline down one pitch at each LF. glyph_for
 * caches each glyph index's advance and ink box on first use. Drawing reuses the same walk:
 * draw_glyphs clips each glyph's coverage, rendered once by coverage_of, to the canvas and hands
 * each level and pixel to the blend that draw or draw_coverage supplies.
 */
#include "raster/text_layout.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>

#include FT_OUTLINE_H

#include "core/utf8.hpp"

namespace labeld::raster {

namespace {

// Text is drawn at several times its printed size and then scaled down, so hinting would
// only bend the outlines toward a pixel grid that the scaling throws away. Embedded
// bitmaps are skipped for the same reason: they exist only for small sizes.
constexpr FT_Int32 LOAD_FLAGS = FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP;

constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;
constexpr std::int64_t LINE_GAP = 4;

// 26.6 fixed point to whole pixels.
std::int64_t floor_pixels(FT_Pos v) { return v >= 0 ? v / 64 : -((-v + 63) / 64); }
// Ceiling through negation: ceil_pixels(65) = -floor_pixels(-65) = -(-2) = 2, while
// ceil_pixels(64) = 1.
std::int64_t ceil_pixels(FT_Pos v) { return -floor_pixels(-v); }
// Halves round up: round_pixels(96) is floor_pixels(128) = 2, and round_pixels(-32) is
// floor_pixels(0) = 0.
std::int64_t round_pixels(FT_Pos v) { return floor_pixels(v + 32); }

// Measurement and rasterisation both load through here with the same flags, so they see the same
// outline; later reads of the slot's outline rely on the format check.
void load_glyph(FT_Face face, FT_UInt index) {
  const FT_Error error = FT_Load_Glyph(face, index, LOAD_FLAGS);
  if (error != 0) {
    throw std::runtime_error("cannot load glyph " + std::to_string(index) + " (FreeType error " +
                             std::to_string(error) + ")");
  }
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) {
    throw std::runtime_error("glyph " + std::to_string(index) + " has no outline");
  }
}

// The first part replaces the box outright, so the initial (0, 0, 0, 0) is never merged in; with
// no part at all the box stays (0, 0, 0, 0).
void include(TextBox& box, bool& empty, const TextBox& part) {
  if (empty) {
    box = part;
    empty = false;
    return;
  }
  box.left = std::min(box.left, part.left);
  box.top = std::min(box.top, part.top);
  box.right = std::max(box.right, part.right);
  box.bottom = std::max(box.bottom, part.bottom);
}

}  // namespace

TextLayout::TextLayout(const FontFace& font, std::string_view text) : face_(font.ft_face()), text_(text) {
  // Rounded up, so the first baseline lies at or below the face's ascender.
  ascender_ = ceil_pixels(face_->size->metrics.ascender);

  // A face without 'A' gives index 0, and that glyph then sets the pitch.
  const Glyph& capital_a = glyph_for(U'A').second;
  // ink.bottom is downward from the baseline, so only ink below it adds; ascender 12 with bottom 0
  // gives pitch 12 + 0 + 4 = 16.
  const std::int64_t below_baseline = capital_a.has_ink ? std::max<std::int64_t>(0, capital_a.ink.bottom) : 0;
  line_pitch_ = ascender_ + below_baseline + LINE_GAP;

  bool empty = true;
  // The walk reads line_pitch_, so the pitch must be set before it.
  for_each_glyph([&](FT_UInt, Glyph& glyph, std::int64_t origin_x, std::int64_t baseline) {
    if (!glyph.has_ink) return;
    include(box_, empty,
            TextBox{origin_x + glyph.ink.left, baseline + glyph.ink.top, origin_x + glyph.ink.right,
                    baseline + glyph.ink.bottom});
  });
}

// The reference points into glyphs_; unordered_map keeps element references valid when later
// inserts rehash.
std::pair<FT_UInt, TextLayout::Glyph&> TextLayout::glyph_for(char32_t code_point) {
  const FT_UInt index = FT_Get_Char_Index(face_, code_point);
  // The entry is made before the load, so a failed load must remove it.
  auto [slot, added] = glyphs_.try_emplace(index);
  Glyph& glyph = slot->second;
  if (!added) return {index, glyph};

  try {
    load_glyph(face_, index);
  } catch (...) {
    // Without the erase, a later call would find the entry and return it as loaded, with no
    // advance and no ink.
    glyphs_.erase(slot);
    throw;
  }
  const FT_GlyphSlot loaded = face_->glyph;
  glyph.advance = loaded->advance.x;
  // A glyph without points, such as a space, keeps has_ink false and only advances the pen.
  if (loaded->outline.n_points > 0) {
    FT_BBox cbox;
    FT_Outline_Get_CBox(&loaded->outline, &cbox);
    glyph.has_ink = true;
    glyph.ink =
        TextBox{floor_pixels(cbox.xMin), -ceil_pixels(cbox.yMax), ceil_pixels(cbox.xMax), -floor_pixels(cbox.yMin)};
  }
  return {index, glyph};
}

template <typename Visit>
void TextLayout::for_each_glyph(Visit&& visit) {
  std::int64_t baseline = ascender_;
  // The pen stays in 26.6 and is rounded only per glyph, so rounding does not accumulate along a
  // line.
  FT_Pos pen = 0;
  std::string_view rest = text_;
  while (!rest.empty()) {
    Utf8Char next = decode_utf8_char(rest);
    // An undecodable byte becomes U+FFFD and only that byte is consumed, so decoding resumes at
    // the next byte.
    if (next.length == 0) next = Utf8Char{REPLACEMENT_CHARACTER, 1};
    rest.remove_prefix(next.length);

    // A CR is not handled here and goes to glyph_for like any character.
    if (next.code_point == U'\n') {
      baseline += line_pitch_;
      pen = 0;
      continue;
    }
    auto [index, glyph] = glyph_for(next.code_point);
    visit(index, glyph, round_pixels(pen), baseline);
    pen += glyph.advance;
  }
}

const TextLayout::Coverage& TextLayout::coverage_of(FT_UInt index, Glyph& glyph) {
  // The flag, not an empty levels vector, marks the work done, so a glyph that renders to an empty
  // bitmap is not rendered again.
  if (glyph.rasterised) return glyph.coverage;

  // The slot may hold another glyph by now, since every glyph_for loads into it.
  load_glyph(face_, index);
  const FT_Error error = FT_Render_Glyph(face_->glyph, FT_RENDER_MODE_NORMAL);
  if (error != 0) {
    throw std::runtime_error("cannot rasterise glyph " + std::to_string(index) + " (FreeType error " +
                             std::to_string(error) + ")");
  }
  const FT_GlyphSlot slot = face_->glyph;
  const FT_Bitmap& bitmap = slot->bitmap;
  // Only 8-bit grey lets the rows be copied byte for byte into levels.
  if (bitmap.pixel_mode != FT_PIXEL_MODE_GRAY || bitmap.num_grays != 256) {
    throw std::runtime_error("glyph " + std::to_string(index) + " did not rasterise to 8-bit coverage");
  }

  Coverage& coverage = glyph.coverage;
  coverage.left = slot->bitmap_left;
  coverage.top = -static_cast<std::int64_t>(slot->bitmap_top);
  coverage.width = static_cast<int>(bitmap.width);
  coverage.rows = static_cast<int>(bitmap.rows);
  coverage.levels.resize(static_cast<std::size_t>(coverage.width) * static_cast<std::size_t>(coverage.rows));
  for (int r = 0; r < coverage.rows; ++r) {
    // Rows are copied one by one because the bitmap's pitch can exceed its width, while levels is
    // packed.
    const unsigned char* source = bitmap.buffer + static_cast<std::ptrdiff_t>(r) * bitmap.pitch;
    std::copy_n(source, coverage.width, coverage.levels.begin() + static_cast<std::ptrdiff_t>(r) * coverage.width);
  }
  glyph.rasterised = true;
  return coverage;
}

template <typename Canvas, typename Blend>
void TextLayout::draw_glyphs(Canvas& canvas, std::int64_t x, std::int64_t y, Blend blend) {
  for_each_glyph([&](FT_UInt index, Glyph& glyph, std::int64_t origin_x, std::int64_t baseline) {
    if (!glyph.has_ink) return;
    const Coverage& coverage = coverage_of(index, glyph);

    const std::int64_t left = x + origin_x + coverage.left;
    const std::int64_t top = y + baseline + coverage.top;
    // With left -3, width 10 and canvas width 100, columns 3 to 9 are drawn, starting at canvas x
    // 0.
    const std::int64_t col_begin = std::max<std::int64_t>(0, -left);
    const std::int64_t col_end = std::min<std::int64_t>(coverage.width, canvas.width - left);
    const std::int64_t row_begin = std::max<std::int64_t>(0, -top);
    const std::int64_t row_end = std::min<std::int64_t>(coverage.rows, canvas.height - top);

    for (std::int64_t r = row_begin; r < row_end; ++r) {
      const std::uint8_t* level = coverage.levels.data() + r * coverage.width + col_begin;
      // The int casts come after clipping, so the position lies on the canvas.
      std::uint8_t* pixel = canvas.at(static_cast<int>(left + col_begin), static_cast<int>(top + r));
      for (std::int64_t c = col_begin; c < col_end; ++c, ++level, pixel += Canvas::channels) blend(*level, pixel);
    }
  });
}

void TextLayout::draw(RgbaImage& canvas, std::int64_t x, std::int64_t y, RgbaPixel ink) {
  draw_glyphs(canvas, x, y, [&](std::uint8_t level, std::uint8_t* pixel) {
    // Ink over the canvas with straight alpha: weights of ink and canvas in 255ths
    // squared, so one division per channel keeps the rounding exact.
    const std::uint32_t ink_alpha = (std::uint32_t{level} * ink[3] + 127) / 255;
    // No coverage leaves the pixel unchanged.
    if (ink_alpha == 0) return;
    if (ink_alpha == 255) {
      pixel[0] = ink[0];
      pixel[1] = ink[1];
      pixel[2] = ink[2];
      pixel[3] = 255;
      return;
    }
    // Weights in 255ths squared: with ink_alpha 128 over alpha 255, 32640 + 32385 = 65025, giving
    // alpha 255 and a colour mixed nearly half and half.
    const std::uint32_t ink_weight = ink_alpha * 255;
    const std::uint32_t canvas_weight = std::uint32_t{pixel[3]} * (255 - ink_alpha);
    // Never zero here, since ink_alpha is at least 1.
    const std::uint32_t total = ink_weight + canvas_weight;
    pixel[0] = static_cast<std::uint8_t>((ink[0] * ink_weight + pixel[0] * canvas_weight + total / 2) / total);
    pixel[1] = static_cast<std::uint8_t>((ink[1] * ink_weight + pixel[1] * canvas_weight + total / 2) / total);
    pixel[2] = static_cast<std::uint8_t>((ink[2] * ink_weight + pixel[2] * canvas_weight + total / 2) / total);
    pixel[3] = static_cast<std::uint8_t>((total + 127) / 255);
  });
}

void TextLayout::draw_coverage(GreyImage& coverage, std::int64_t x, std::int64_t y) {
  // Level 128 over 0 gives (32640 + 127) / 255 = 128; level 255 gives 255 whatever lies below.
  draw_glyphs(coverage, x, y, [](std::uint8_t level, std::uint8_t* pixel) {
    // The alpha that draw gives with opaque ink: the glyph's coverage over what is there.
    // Without branches, since it also holds for coverage 0 and 255, so the loop vectorises.
    const std::uint32_t total = std::uint32_t{level} * 255 + std::uint32_t{*pixel} * (255 - level);
    *pixel = static_cast<std::uint8_t>((total + 127) / 255);
  });
}

}  // namespace labeld::raster
