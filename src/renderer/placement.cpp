/*
 * Works out where an element lands on the printer canvas. Its geometry keys are read as numbers,
 * its scaled rectangle is turned about its origin, and the axis-aligned box around the four turned
 * corners is scaled to printer dots and truncated. The returned geometry points at the values
 * member_or gives back, or at this file's ZERO and ONE for absent keys. Each stage writes a log
 * line.
 */
#include "renderer/placement.hpp"

#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

#include "core/errors.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "renderer/json_number.hpp"

namespace labeld::renderer {
namespace {

// Defaults for absent keys; a key present with null keeps its null.
const JsonValue ZERO(0);
const JsonValue ONE(1);

// Text is a value_error even when it spells a number; anything else that number_of gives nothing
// for is std::invalid_argument.
double geometry_number(const JsonValue& value, const char* key) {
  if (value.IsString()) {
    throw value_error(std::string("geometry value '") + key + "' is text, not a number: " + text_form(value));
  }
  const auto number = number_of(value);
  if (!number)
    throw std::invalid_argument(std::string("geometry value '") + key + "' is not a number: " + text_form(value));
  return *number;
}

struct Extremes {
  double min;
  double max;
};

// The first value stands and is replaced only by a strictly smaller or larger one, so a
// coordinate that is not a number never wins against one that is.
Extremes extremes(const std::array<double, 4>& values) {
  Extremes e{values[0], values[0]};
  for (std::size_t k = 1; k < values.size(); ++k) {
    if (values[k] < e.min) e.min = values[k];
    if (values[k] > e.max) e.max = values[k];
  }
  return e;
}

// Keeps a box at least one dot across, even when its product truncated to zero or below.
std::int64_t at_least_one(std::int64_t dots) { return dots < 1 ? 1 : dots; }

}  // namespace

Placement place_element(std::size_t i, const JsonValue& element, double scale_x_canvas_to_printer,
                        double scale_y_canvas_to_printer) {
  if (!element.IsObject()) {
    throw std::invalid_argument("element " + integer_text(i) + " is not a JSON object");
  }
  log::info("--- Rendering Element " + integer_text(i) + " (Type: " + text_form(member_or(element, "type")) + ") ---");

  Placement placement{};
  ElementGeometry& g = placement.geometry;
  g.x = &member_or(element, "x", ZERO);
  g.y = &member_or(element, "y", ZERO);
  g.width = &member_or(element, "width", ONE);
  g.height = &member_or(element, "height", ONE);
  g.scale_x = &member_or(element, "scaleX", ONE);
  g.scale_y = &member_or(element, "scaleY", ONE);
  g.rotation = &member_or(element, "rotation", ZERO);

  const double x = geometry_number(*g.x, "x");
  const double y = geometry_number(*g.y, "y");
  const double w = geometry_number(*g.width, "width");
  const double h = geometry_number(*g.height, "height");
  const double sx = geometry_number(*g.scale_x, "scaleX");
  const double sy = geometry_number(*g.scale_y, "scaleY");
  const double rotation = geometry_number(*g.rotation, "rotation");
  log::info(" Konva Original Properties: x=" + two_decimals(x) + ", y=" + two_decimals(y) + ", w=" + two_decimals(w) +
            ", h=" + two_decimals(h) + ", sx=" + two_decimals(sx) + ", sy=" + two_decimals(sy) +
            ", rot=" + two_decimals(rotation));

  // Corners of the scaled rectangle relative to its own origin at (x, y); negative scales give
  // negative extents, which the minimum and maximum below absorb.
  const double scaled_w_unrotated = w * sx;
  const double scaled_h_unrotated = h * sy;
  const std::array<std::array<double, 2>, 4> corners{
      {{0.0, 0.0}, {scaled_w_unrotated, 0.0}, {0.0, scaled_h_unrotated}, {scaled_w_unrotated, scaled_h_unrotated}}};

  // A NaN rotation is let through: every turned corner becomes NaN, the width and height fall back
  // to 1, and the position's truncation then raises value_error.
  if (std::isinf(rotation)) throw value_error("rotation must be finite to take its cosine and sine");
  // The double nearest to pi/180, applied as one multiplication; no angle is special-cased,
  // so 90 degrees leaves a cosine of 6.1e-17 that the truncations below can expose.
  const double rotation_rad = rotation * 0.017453292519943295;
  const double c = std::cos(rotation_rad);
  const double s = std::sin(rotation_rad);

  std::array<double, 4> rotated_x{};
  std::array<double, 4> rotated_y{};
  for (std::size_t k = 0; k < corners.size(); ++k) {
    const auto [cx, cy] = corners[k];
    rotated_x[k] = cx * c - cy * s;
    rotated_y[k] = cx * s + cy * c;
  }
  const Extremes ex = extremes(rotated_x);
  const Extremes ey = extremes(rotated_y);

  // A span of 1 or less becomes 1, as does a NaN span, since the comparison fails; for example,
  // w=100 and sx=0.005 give 0.5, widened to 1.
  const double konva_render_width = ex.max - ex.min > 1 ? ex.max - ex.min : 1.0;
  const double konva_render_height = ey.max - ey.min > 1 ? ey.max - ey.min : 1.0;
  // The box's corner is the origin shifted by the smallest turned corner: at 90 degrees, a 100x50
  // rectangle spans x from -50 to about 6e-15, so x moves 50 left.
  const double konva_render_x = x + ex.min;
  const double konva_render_y = y + ey.min;
  log::info(" Konva Render Area (Calculated): x=" + two_decimals(konva_render_x) +
            ", y=" + two_decimals(konva_render_y) + ", w=" + two_decimals(konva_render_width) +
            ", h=" + two_decimals(konva_render_height));

  ElementBox& box = placement.box;
  // Position and size are each scaled and truncated toward zero on their own, so a negative
  // position moves toward the origin; for example, -2.7 dots becomes -2.
  box.target_element_x_px = truncate_toward_zero(konva_render_x * scale_x_canvas_to_printer, "element position");
  box.target_element_y_px = truncate_toward_zero(konva_render_y * scale_y_canvas_to_printer, "element position");
  box.target_element_width_px =
      at_least_one(truncate_toward_zero(konva_render_width * scale_x_canvas_to_printer, "element width"));
  box.target_element_height_px =
      at_least_one(truncate_toward_zero(konva_render_height * scale_y_canvas_to_printer, "element height"));
  log::info(" Final Print Pixel Dimensions: " + text_form(box.target_element_width_px) + "x" +
            text_form(box.target_element_height_px) + ", Paste Position: (" + text_form(box.target_element_x_px) +
            ", " + text_form(box.target_element_y_px) + ")");
  return placement;
}

}  // namespace labeld::renderer
