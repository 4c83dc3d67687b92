#pragma once
// The text element: its renderer and the font-size arithmetic behind it.

#include <optional>

#include "core/json.hpp"
#include "renderer/element.hpp"

namespace labeld::renderer {

// The text drawn at its font and fitted into the element's box, as element.hpp says of
// every renderer.
std::optional<ElementPaste> render_text_element(const ElementJob& job);

// Text is drawn at this many times its size in printer dots and scaled down to its box,
// which gives smooth edges before the label is dithered; the cap keeps a huge fontSize
// from costing a huge glyph raster.
inline constexpr int HI_RES_RENDER_FACTOR = 8;
inline constexpr int MAX_HI_RES_FONT_SIZE = 1500;

// The pixel size the element's font is loaded at: fontSize x scaleY in printer dots
// (truncated), times HI_RES_RENDER_FACTOR, within 1 to MAX_HI_RES_FONT_SIZE.
// Integers, doubles and true/false are accepted; any other kind is a failure of the
// general kind, a not-a-number product a value_error, an infinite one the general kind.
int initial_draw_font_size(const JsonValue& font_size_konva_base, const JsonValue& scale_y_konva_node,
                           double scale_y_canvas_to_printer);

// Transparent rows kept below the measured text: a tenth of the font's pixel size, at
// least 2.
int vertical_buffer(int font_pixel_size);

}  // namespace labeld::renderer
