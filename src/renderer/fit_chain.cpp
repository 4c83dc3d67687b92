#include "renderer/fit_chain.hpp"

#include <utility>

#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/crop.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"
#include "renderer/fit_steps.hpp"

namespace labeld::renderer {

namespace {

// The two kinds of element image differ only in the kernels they take.
raster::RgbaImage turned(const raster::RgbaImage& image, double degrees, raster::RowWorkers* workers) {
  return raster::rotate_expand(image, degrees, raster::TRANSPARENT_WHITE, workers);
}
raster::GreyImage turned(const raster::GreyImage& coverage, double degrees, raster::RowWorkers* workers) {
  return raster::rotate_expand(coverage, degrees, workers);
}
raster::RgbaImage nothing_visible(const raster::RgbaImage&) {
  return raster::filled_rgba(1, 1, raster::TRANSPARENT_WHITE);
}
raster::GreyImage nothing_visible(const raster::GreyImage&) { return raster::GreyImage(1, 1, 0); }

template <typename ElementImage>
std::optional<ElementPaste> fit(std::string_view kind, std::size_t i, const ElementImage& element_image,
                                const NodeTransform& node, const ElementBox& box, raster::RowWorkers* workers) {
  const FitLog log(kind, i);

  // 1. Stretch by the node scale. The same size is the common case and needs no copy.
  const PixelSize stretched_to = stretched_size(element_image.width, element_image.height, node.scale_x, node.scale_y);
  std::optional<ElementImage> stretched;
  if (stretched_to.width != element_image.width || stretched_to.height != element_image.height) {
    stretched = raster::resize_lanczos(element_image, static_cast<int>(stretched_to.width),
                                       static_cast<int>(stretched_to.height), workers);
  }
  const ElementImage& stretched_image = stretched ? *stretched : element_image;
  log.stretched(stretched_to);

  // 2. Turn clockwise on the label, which is counter-clockwise by -rotation.
  std::optional<ElementImage> rotated;
  if (node.rotation != 0) {
    check_turn_fits(stretched_image.width, stretched_image.height, node.rotation);
    rotated = turned(stretched_image, -node.rotation, workers);
    stretched.reset();
  }
  const ElementImage& rotated_image = rotated ? *rotated : stretched_image;
  log.turned({rotated_image.width, rotated_image.height});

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
    log.cropped({cropped.width, cropped.height});
  } else {
    log.nothing_visible();
    cropped = nothing_visible(rotated_image);
  }
  rotated.reset();
  stretched.reset();

  // 4. Fit proportionally. Transparent content stays transparent at any size, so it is
  // not resampled.
  const FittedContent fitted = fit_into_box(cropped.width, cropped.height, box);
  ElementImage scaled_content;
  if (content_bbox) {
    scaled_content = raster::resize_lanczos(cropped, static_cast<int>(fitted.width), static_cast<int>(fitted.height),
                                            workers);
  }
  log.scaled({fitted.width, fitted.height});
  cropped = {};

  // 5. Centre on a transparent canvas of the box's size. Outside the content that canvas
  // is transparent, so only the content and its place are kept for the blending.
  log.placed(box);
  if (!content_bbox) return std::nullopt;
  return ElementPaste{std::move(scaled_content), fitted.x, fitted.y};
}

}  // namespace

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        raster::RowWorkers* workers) {
  return fit(kind, i, element_image, node_transform(geometry), box, workers);
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::GreyImage& ink_coverage,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        raster::RowWorkers* workers) {
  return fit(kind, i, ink_coverage, node_transform(geometry), box, workers);
}

}  // namespace labeld::renderer
