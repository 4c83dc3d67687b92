#pragma once
// What the print handler hands to each element renderer (text, image, table).

#include <cstddef>

#include "core/json.hpp"
#include "raster/image.hpp"
#include "renderer/element_box.hpp"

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
  std::size_t i;                // position in `elements`, the paint order
  const JsonValue& element;     // the element object as received
  ElementGeometry geometry;
  ElementBox box;
  double scale_x_canvas_to_printer;
  double scale_y_canvas_to_printer;
};

// Each renderer pastes its element into `label_image`, or logs why it skips it and returns.
// Failures it does not handle itself propagate and end the request.
void render_text_element(const ElementJob& job, raster::GreyImage& label_image);
void render_image_element(const ElementJob& job, raster::GreyImage& label_image);
void render_table_element(const ElementJob& job, raster::GreyImage& label_image);

}  // namespace labeld::renderer
