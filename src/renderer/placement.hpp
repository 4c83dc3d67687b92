#pragma once
// Where one design element lands on the label: the axis-aligned box that its scaled and
// rotated canvas node covers, converted to printer dots.

#include <cstddef>

#include "core/json.hpp"
#include "renderer/element.hpp"
#include "renderer/element_box.hpp"

namespace labeld::renderer {

struct Placement {
  ElementGeometry geometry;  // the seven values as received (defaults for absent keys)
  ElementBox box;
};

// Logs the element's header line and its three geometry lines. Catches nothing: an element
// that is not an object, or a geometry value that is not a number, fails the request (a
// value_error for text, the general kind otherwise; the first offending value decides).
// The geometry points into `element`, which must outlive the result.
Placement place_element(std::size_t i, const JsonValue& element, double scale_x_canvas_to_printer,
                        double scale_y_canvas_to_printer);

}  // namespace labeld::renderer
