#pragma once
// What the print handler hands to each element renderer (text, image, table), and what the
// renderer hands back.
//
// Each renderer (text_element.hpp, table_element.hpp, image_element.hpp) draws its element
// and fits it into its box, without touching the label, so several elements can be drawn at
// the same time. Nothing comes back for an element that is skipped (the reason is logged) or
// has no visible pixel. Failures the renderer does not handle itself propagate and end the
// request. element_paste.hpp then brings the results onto the label.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>

#include "core/json.hpp"
#include "raster/image.hpp"
#include "renderer/element_box.hpp"
#include "renderer/render_context.hpp"
#include "renderer/request_memory.hpp"

namespace labeld::renderer {

// The seven canvas values of one element as received, each pointing into the element or,
// for an absent key, at its default (x, y, rotation 0; width, height, scaleX, scaleY 1).
struct ElementGeometry {
  const JsonValue* x;
  const JsonValue* y;
  const JsonValue* width;
  const JsonValue* height;
  const JsonValue* scale_x;
  const JsonValue* scale_y;
  const JsonValue* rotation;
};

struct ElementJob {
  std::size_t i;             // position in `elements`, the paint order
  const JsonValue& element;  // the element object as received
  ElementGeometry geometry;
  ElementBox box;
  double scale_x_canvas_to_printer;
  double scale_y_canvas_to_printer;
  RenderContext context = {};
};

// One element at its final size and place, waiting to be blended into the label.
struct ElementPaste {
  // Pixels with alpha, or opaque black ink given as its coverage.
  std::variant<raster::RgbaImage, raster::GreyImage> content;
  std::int64_t x = 0;
  std::int64_t y = 0;
  // The content's share of the request's memory, until it (and every copy) is blended.
  std::shared_ptr<const MemoryCharge> held = {};
};

}  // namespace labeld::renderer
