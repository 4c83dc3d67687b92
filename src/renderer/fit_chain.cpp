#include "renderer/fit_chain.hpp"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>
#include <type_traits>
#include <utility>
#include <variant>

#include "core/text_form.hpp"
#include "print_queue/log.hpp"
#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/crop.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"
#include "renderer/json_number.hpp"
#include "renderer/render_pool.hpp"
#include "renderer/size_limits.hpp"

namespace labeld::renderer {

namespace {

std::string size_text(std::int64_t width, std::int64_t height) {
  return text_form(width) + "x" + text_form(height);
}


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

namespace {

// The two kinds of element image differ only in the kernels they take.
raster::RgbaImage turned(const raster::RgbaImage& image, double degrees) {
  return raster::rotate_expand(image, degrees, raster::TRANSPARENT_WHITE, render_pool());
}
raster::GreyImage turned(const raster::GreyImage& coverage, double degrees) {
  return raster::rotate_expand(coverage, degrees, render_pool());
}
raster::RgbaImage nothing_visible(const raster::RgbaImage&) {
  return raster::filled_rgba(1, 1, raster::TRANSPARENT_WHITE);
}
raster::GreyImage nothing_visible(const raster::GreyImage&) { return raster::GreyImage(1, 1, 0); }
template <typename ElementImage>
std::optional<ElementPaste> fit(std::string_view kind, std::size_t i, const ElementImage& element_image,
                                double scale_x_konva_node, double scale_y_konva_node, double rotation,
                                const ElementBox& box) {
  std::string element = " ";
  element.append(kind).append(" element ").append(text_form(static_cast<std::int64_t>(i)));

  // 1. Stretch by the node scale. A scale of 0 or below leaves one pixel, not a mirror.
  const std::int64_t target_stretched_width = std::max<std::int64_t>(
      1, truncate_toward_zero(element_image.width * scale_x_konva_node, "stretched width"));
  const std::int64_t target_stretched_height = std::max<std::int64_t>(
      1, truncate_toward_zero(element_image.height * scale_y_konva_node, "stretched height"));
  check_canvas_size(target_stretched_width, target_stretched_height);
  // The same size is the common case and needs no copy.
  std::optional<ElementImage> stretched;
  if (target_stretched_width != element_image.width || target_stretched_height != element_image.height) {
    stretched = raster::resize_lanczos(element_image, as_int(target_stretched_width),
                                       as_int(target_stretched_height), render_pool());
  }
  const ElementImage& stretched_image = stretched ? *stretched : element_image;
  log::info(element + " (After Konva scale): " + size_text(stretched_image.width, stretched_image.height));

  // 2. Turn clockwise on the label, which is counter-clockwise by -rotation.
  std::optional<ElementImage> rotated;
  if (rotation != 0) {
    const raster::TurnedSize turned_size =
        raster::rotated_size(stretched_image.width, stretched_image.height, -rotation);
    check_canvas_size(turned_size.width, turned_size.height);
    rotated = turned(stretched_image, -rotation);
    stretched.reset();
  }
  const ElementImage& rotated_image = rotated ? *rotated : stretched_image;
  log::info(element + " (After rotation of stretched): " + size_text(rotated_image.width, rotated_image.height));

  // 3. Crop to the visible content.
  const std::optional<raster::PixelBox> content_bbox = raster::content_box(rotated_image);
  ElementImage cropped;
  if (content_bbox) {
    // An image this chain made itself is cut where it lies rather than copied.
    if (rotated) {
      cropped = raster::crop(std::move(*rotated), *content_bbox);
    } else if (stretched) {
      cropped = raster::crop(std::move(*stretched), *content_bbox);
    } else {
      cropped = raster::crop(element_image, *content_bbox);
    }
    log::info(element + " (Cropped after rotation): " + size_text(cropped.width, cropped.height));
  } else {
    log::warning(element + " content_bbox is empty after rotation. Using transparent 1x1 image.");
    cropped = nothing_visible(rotated_image);
  }
  rotated.reset();
  stretched.reset();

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
  // Transparent content stays transparent at any size, so it is not resampled.
  ElementImage scaled_content;
  if (content_bbox) {
    scaled_content =
        raster::resize_lanczos(cropped, as_int(new_render_width), as_int(new_render_height), render_pool());
  }
  log::info(element + " (Proportionally scaled content): " + size_text(new_render_width, new_render_height));
  cropped = {};

  // 5. Centre on a transparent canvas of the box's size. Outside the content that canvas
  // is transparent, so only the content and its place are kept for the blending.
  // An odd remainder puts the spare pixel right and below.
  const std::int64_t paste_x_offset_on_canvas = (width - new_render_width) / 2;
  const std::int64_t paste_y_offset_on_canvas = (height - new_render_height) / 2;
  log::info(element + " (Final pasted to target canvas size): " + size_text(width, height));
  if (!content_bbox) return std::nullopt;
  return ElementPaste{std::move(scaled_content), box.target_element_x_px + paste_x_offset_on_canvas,
                      box.target_element_y_px + paste_y_offset_on_canvas};
}

}  // namespace

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                                        double scale_x_konva_node, double scale_y_konva_node, double rotation,
                                        const ElementBox& box) {
  return fit(kind, i, element_image, scale_x_konva_node, scale_y_konva_node, rotation, box);
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::GreyImage& ink_coverage,
                                        double scale_x_konva_node, double scale_y_konva_node, double rotation,
                                        const ElementBox& box) {
  return fit(kind, i, ink_coverage, scale_x_konva_node, scale_y_konva_node, rotation, box);
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                                        const ElementGeometry& geometry, const ElementBox& box) {
  return fit(kind, i, element_image, number_or_fail(*geometry.scale_x, "scaleX"),
             number_or_fail(*geometry.scale_y, "scaleY"), number_or_fail(*geometry.rotation, "rotation"), box);
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::GreyImage& ink_coverage,
                                        const ElementGeometry& geometry, const ElementBox& box) {
  return fit(kind, i, ink_coverage, number_or_fail(*geometry.scale_x, "scaleX"),
             number_or_fail(*geometry.scale_y, "scaleY"), number_or_fail(*geometry.rotation, "rotation"), box);
}

// Pasting the content through its own alpha onto the transparent canvas squares the alpha
// of soft edges; the kernels blend that canvas into the label in the same pass.
void paste_element(raster::GreyImage& label_image, const std::optional<ElementPaste>& paste) {
  if (!paste) return;
  std::visit(
      [&](const auto& content) {
        if constexpr (std::is_same_v<std::decay_t<decltype(content)>, raster::RgbaImage>) {
          raster::composite_element(label_image, content, paste->x, paste->y, render_pool());
        } else {
          raster::composite_ink(label_image, content, paste->x, paste->y, render_pool());
        }
      },
      paste->content);
}

std::optional<ElementPaste> on_label(std::optional<ElementPaste> paste, int label_width, int label_height) {
  if (!paste) return paste;
  return std::visit(
      [&](auto& content) -> std::optional<ElementPaste> {
        // In the content's own pixels; positions are int64, sizes fit in int.
        const std::int64_t left = std::max<std::int64_t>(0, -paste->x);
        const std::int64_t upper = std::max<std::int64_t>(0, -paste->y);
        const std::int64_t right = std::min<std::int64_t>(content.width, label_width - paste->x);
        const std::int64_t lower = std::min<std::int64_t>(content.height, label_height - paste->y);
        if (right <= left || lower <= upper) return std::nullopt;
        if (left == 0 && upper == 0 && right == content.width && lower == content.height) return std::move(paste);
        const raster::PixelBox visible{static_cast<int>(left), static_cast<int>(upper), static_cast<int>(right),
                                       static_cast<int>(lower)};
        return ElementPaste{raster::crop(std::move(content), visible), paste->x + left, paste->y + upper};
      },
      paste->content);
}

}  // namespace labeld::renderer
