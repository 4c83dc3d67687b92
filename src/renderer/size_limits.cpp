/*
 * Checks image sizes and element counts against the caps in size_limits.hpp. A refusal is a
 * std::length_error whose message names the refused size and both caps. canvas_size_fits asks the
 * same canvas question without throwing.
 */
#include "renderer/size_limits.hpp"

#include <stdexcept>
#include <string>

#include "core/text_form.hpp"

namespace labeld::renderer {
namespace {

bool fits(std::int64_t width, std::int64_t height, std::int64_t max_side, std::int64_t max_area) {
  // Sides are checked first so that the product below cannot overflow.
  return width <= max_side && height <= max_side && width * height <= max_area;
}

void check(std::int64_t width, std::int64_t height, std::int64_t max_side, std::int64_t max_area, const char* what,
           const char* unit) {
  // A 40000x10 label fails on its side; a 10000x10000 one passes both sides but fails on its 100
  // million dots against 80 million.
  if (fits(width, height, max_side, max_area)) return;
  throw std::length_error(std::string(what) + " " + text_form(width) + "x" + text_form(height) + " " + unit +
                          " is beyond the supported maximum (" + text_form(max_side) + " " + unit + " per side, " +
                          text_form(max_area) + " " + unit + " in all)");
}

}  // namespace

void check_label_size(std::int64_t width, std::int64_t height) {
  check(width, height, MAX_LABEL_SIDE_DOTS, MAX_LABEL_DOTS, "Label size", "dots");
}

void check_canvas_size(std::int64_t width, std::int64_t height) {
  check(width, height, MAX_CANVAS_SIDE_PX, MAX_CANVAS_PIXELS, "Element canvas size", "pixels");
}

void check_element_count(std::int64_t count) {
  // Exactly MAX_ELEMENTS passes; 100001 throws.
  if (count <= MAX_ELEMENTS) return;
  throw std::length_error("the design has " + text_form(count) + " elements, more than the " + text_form(MAX_ELEMENTS) +
                          " a label can hold");
}

// Shares fits with check_canvas_size, so the two cannot disagree.
bool canvas_size_fits(std::int64_t width, std::int64_t height) {
  return fits(width, height, MAX_CANVAS_SIDE_PX, MAX_CANVAS_PIXELS);
}

}  // namespace labeld::renderer
