/*
 * Works out, without making any image, the sizes the fit chain's steps produce, and refuses sizes
 * over the canvas cap before the chain allocates them. node_transform reads an element's scale and
 * rotation as numbers. stretched_size and check_turn_fits test the stretched and turned sizes
 * against the cap. fit_into_box sizes the cropped content and centres it in the element's box.
 * FitLog builds the element's name once, and every step line reuses it.
 */
#include "renderer/fit_steps.hpp"

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/text_form.hpp"
#include "log/log.hpp"
#include "raster/rotate.hpp"
#include "renderer/json_number.hpp"
#include "renderer/size_limits.hpp"

namespace labeld::renderer {

namespace {

double number_or_fail(const JsonValue& value, const char* what) {
  const std::optional<double> number = number_of(value);
  // The value's text form goes into the message, so a log shows what was sent in place of the
  // number.
  if (!number) throw std::invalid_argument(std::string(what) + " is not a number: " + text_form(value));
  return *number;
}

// Sizes only reach here after check_canvas_size, which keeps them far inside int.
int as_int(std::int64_t value) { return static_cast<int>(value); }

}  // namespace

NodeTransform node_transform(const ElementGeometry& geometry) {
  return {number_or_fail(*geometry.scale_x, "scaleX"), number_or_fail(*geometry.scale_y, "scaleY"),
          number_or_fail(*geometry.rotation, "rotation")};
}

PixelSize stretched_size(std::int64_t width, std::int64_t height, double scale_x, double scale_y) {
  // Each side is truncated toward zero and then raised to at least one pixel. For example, 10 at
  // scale 0.25 gives 2.5, which becomes 2, and 10 at scale -3 gives -30, which becomes 1.
  const PixelSize size{
      std::max<std::int64_t>(1, truncate_toward_zero(static_cast<double>(width) * scale_x, "stretched width")),
      std::max<std::int64_t>(1, truncate_toward_zero(static_cast<double>(height) * scale_y, "stretched height"))};
  check_canvas_size(size.width, size.height);
  return size;
}

void check_turn_fits(std::int64_t width, std::int64_t height, double rotation) {
  // Clockwise on the label is counter-clockwise by -rotation.
  const raster::TurnedSize turned = raster::rotated_size(as_int(width), as_int(height), -rotation);
  check_canvas_size(turned.width, turned.height);
}

FittedContent fit_into_box(std::int64_t content_width, std::int64_t content_height, const ElementBox& box) {
  const std::int64_t width = box.target_element_width_px;
  const std::int64_t height = box.target_element_height_px;
  check_canvas_size(width, height);
  // Equal ratios take the second branch, where the product can come out a hair below the
  // box and lose a pixel of width.
  const double content_aspect_ratio = static_cast<double>(content_width) / static_cast<double>(content_height);
  const double target_aspect_ratio = static_cast<double>(width) / static_cast<double>(height);
  std::int64_t new_render_width = width;
  std::int64_t new_render_height = height;
  // For example, content 200x100 (ratio 2) in a 300x300 box keeps width 300 and gets height 300 /
  // 2 = 150, so y is offset by (300 - 150) / 2 = 75.
  if (content_aspect_ratio > target_aspect_ratio) {
    new_render_height = static_cast<std::int64_t>(static_cast<double>(width) / content_aspect_ratio);
  } else {
    new_render_width = static_cast<std::int64_t>(static_cast<double>(height) * content_aspect_ratio);
  }
  // An extreme ratio can truncate a side to 0: content 1000x1 in a 10x10 box gives height 0.01,
  // which becomes 0 and is then kept at 1.
  new_render_width = std::max<std::int64_t>(1, new_render_width);
  new_render_height = std::max<std::int64_t>(1, new_render_height);
  return {new_render_width, new_render_height, box.target_element_x_px + (width - new_render_width) / 2,
          box.target_element_y_px + (height - new_render_height) / 2};
}

FitLog::FitLog(std::string_view kind, std::size_t i) : element_(" ") {
  element_.append(kind).append(" element ").append(integer_text(i));
}

void FitLog::nothing_visible() const {
  log::warning(element_ + " content_bbox is empty after rotation. Using transparent 1x1 image.");
}

void FitLog::step(std::string_view name, PixelSize size) const {
  std::string line = element_;
  line.append(" (").append(name).append("): ");
  line.append(text_form(size.width)).append("x").append(text_form(size.height));
  log::info(line);
}

}  // namespace labeld::renderer
