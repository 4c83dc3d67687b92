#include "renderer/fit_chain.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/text_form.hpp"
#include "print_queue/log.hpp"
#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/crop.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"
#include "renderer/json_number.hpp"
#include "renderer/size_limits.hpp"

namespace labeld::renderer {

namespace {

std::string size_text(std::int64_t width, std::int64_t height) {
  return text_form(width) + "x" + text_form(height);
}

std::string size_text(const raster::RgbaImage& image) { return size_text(image.width, image.height); }

// Sizes only reach here after check_canvas_size, which keeps them far inside int.
int as_int(std::int64_t value) { return static_cast<int>(value); }

double number_or_fail(const JsonValue& value, const char* what) {
  const std::optional<double> number = number_of(value);
  if (!number) throw std::invalid_argument(std::string(what) + " is not a number: " + text_form(value));
  return *number;
}

}  // namespace

std::optional<raster::PixelBox> get_content_bbox(const raster::RgbaImage& img_rgba) {
  return raster::content_box(img_rgba);
}

void fit_and_paste_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                           double scale_x_konva_node, double scale_y_konva_node, double rotation,
                           const ElementBox& box, raster::GreyImage& label_image) {
  std::string element = " ";
  element.append(kind).append(" element ").append(text_form(static_cast<std::int64_t>(i)));

  // 1. Stretch by the node scale. A scale of 0 or below leaves one pixel, not a mirror.
  const std::int64_t target_stretched_width = std::max<std::int64_t>(
      1, truncate_toward_zero(element_image.width * scale_x_konva_node, "stretched width"));
  const std::int64_t target_stretched_height = std::max<std::int64_t>(
      1, truncate_toward_zero(element_image.height * scale_y_konva_node, "stretched height"));
  check_canvas_size(target_stretched_width, target_stretched_height);
  raster::RgbaImage stretched =
      raster::resize_lanczos(element_image, as_int(target_stretched_width), as_int(target_stretched_height));
  log::info(element + " (After Konva scale): " + size_text(stretched));

  // 2. Turn clockwise on the label, which is counter-clockwise by -rotation.
  raster::RgbaImage rotated;
  if (rotation != 0) {
    const raster::TurnedSize turned = raster::rotated_size(stretched.width, stretched.height, -rotation);
    check_canvas_size(turned.width, turned.height);
    rotated = raster::rotate_expand(stretched, -rotation, raster::TRANSPARENT_WHITE);
  } else {
    rotated = std::move(stretched);
  }
  log::info(element + " (After rotation of stretched): " + size_text(rotated));

  // 3. Crop to the visible content.
  raster::RgbaImage cropped;
  if (const std::optional<raster::PixelBox> content_bbox = get_content_bbox(rotated)) {
    cropped = raster::crop(rotated, *content_bbox);
    log::info(element + " (Cropped after rotation): " + size_text(cropped));
  } else {
    log::warning(element + " content_bbox is empty after rotation. Using transparent 1x1 image.");
    cropped = raster::filled_rgba(1, 1, raster::TRANSPARENT_WHITE);
  }
  rotated = {};

  // 4. Fit proportionally. Equal ratios take the second branch, where the product can
  // come out a hair below the box and lose a pixel of width.
  const std::int64_t width = box.target_element_width_px;
  const std::int64_t height = box.target_element_height_px;
  check_canvas_size(width, height);
  const double cropped_aspect_ratio = static_cast<double>(cropped.width) / cropped.height;
  const double target_aspect_ratio = static_cast<double>(width) / static_cast<double>(height);
  std::int64_t new_render_width = width;
  std::int64_t new_render_height = height;
  if (cropped_aspect_ratio > target_aspect_ratio) {
    new_render_height = static_cast<std::int64_t>(static_cast<double>(width) / cropped_aspect_ratio);
  } else {
    new_render_width = static_cast<std::int64_t>(static_cast<double>(height) * cropped_aspect_ratio);
  }
  new_render_width = std::max<std::int64_t>(1, new_render_width);
  new_render_height = std::max<std::int64_t>(1, new_render_height);
  const raster::RgbaImage scaled_content_rgba =
      raster::resize_lanczos(cropped, as_int(new_render_width), as_int(new_render_height));
  log::info(element + " (Proportionally scaled content): " + size_text(scaled_content_rgba));
  cropped = {};

  // 5. Centre on a transparent canvas of the box's size; an odd remainder puts the spare
  // pixel right and below. Pasting through its own alpha squares the alpha of soft edges.
  raster::RgbaImage final_element_canvas_rgba =
      raster::filled_rgba(as_int(width), as_int(height), raster::TRANSPARENT_WHITE);
  const std::int64_t paste_x_offset_on_canvas = (width - scaled_content_rgba.width) / 2;
  const std::int64_t paste_y_offset_on_canvas = (height - scaled_content_rgba.height) / 2;
  raster::paste(final_element_canvas_rgba, scaled_content_rgba, paste_x_offset_on_canvas,
                paste_y_offset_on_canvas, scaled_content_rgba);
  log::info(element + " (Final pasted to target canvas size): " + size_text(final_element_canvas_rgba));

  // 6. Composite onto the label through the canvas's alpha.
  const raster::GreyImage grayscale = raster::luma(final_element_canvas_rgba);
  const raster::GreyImage alpha_mask = raster::alpha_channel(final_element_canvas_rgba);
  raster::paste(label_image, grayscale, box.target_element_x_px, box.target_element_y_px, alpha_mask);
}

void fit_and_paste_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                           const ElementGeometry& geometry, const ElementBox& box,
                           raster::GreyImage& label_image) {
  fit_and_paste_element(kind, i, element_image, number_or_fail(*geometry.scale_x, "scaleX"),
                        number_or_fail(*geometry.scale_y, "scaleY"),
                        number_or_fail(*geometry.rotation, "rotation"), box, label_image);
}

}  // namespace labeld::renderer
