#include "renderer/fit_chain.hpp"

#include <utility>

#include "core/text_form.hpp"
#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/crop.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"
#include "renderer/fit_steps.hpp"
#include "renderer/request_memory.hpp"

namespace labeld::renderer {

namespace {

// The two kinds of element image differ only in the kernels they take, and in the float
// copy that turning RGBA makes.
raster::RgbaImage turned(const raster::RgbaImage& image, double degrees, raster::RowWorkers* workers) {
  return raster::rotate_expand(image, degrees, raster::TRANSPARENT_WHITE, workers);
}
raster::GreyImage turned(const raster::GreyImage& coverage, double degrees, raster::RowWorkers* workers) {
  return raster::rotate_expand(coverage, degrees, workers);
}
std::int64_t turn_working_bytes(const raster::RgbaImage& image, double degrees) {
  return raster::turn_working_bytes(image.width, image.height, degrees);
}
std::int64_t turn_working_bytes(const raster::GreyImage&, double) { return 0; }
raster::RgbaImage nothing_visible(const raster::RgbaImage&) {
  return raster::filled_rgba(1, 1, raster::TRANSPARENT_WHITE);
}
raster::GreyImage nothing_visible(const raster::GreyImage&) { return raster::GreyImage(1, 1, 0); }

template <typename ElementImage>
std::int64_t image_bytes(std::int64_t width, std::int64_t height) {
  return width * height * ElementImage::channels;
}

// Every image the chain makes is charged to the request before it is taken, and for as
// long as it lives; the last one travels with the element to the label.
template <typename ElementImage>
class ChainMemory {
 public:
  ChainMemory(std::string_view kind, std::size_t i, RequestMemory* memory)
      : element_(std::string(kind) + " element " + integer_text(i)), memory_(memory) {}

  MemoryCharge image(const char* step, std::int64_t width, std::int64_t height) const {
    return working(step, image_bytes<ElementImage>(width, height));
  }
  MemoryCharge working(const char* step, std::int64_t bytes) const {
    return charge_memory(memory_, std::string("the ") + step + " of " + element_, bytes);
  }
  // The result and the filter's working space, while it is made.
  MemoryCharge resizing(const char* step, int source_height, std::int64_t width, std::int64_t height) const {
    return working(step, image_bytes<ElementImage>(width, height) +
                             raster::resize_working_bytes(source_height, static_cast<int>(width),
                                                          static_cast<int>(height), ElementImage::channels));
  }

 private:
  std::string element_;
  RequestMemory* memory_;
};

template <typename ElementImage>
std::optional<ElementPaste> fit(std::string_view kind, std::size_t i, const ElementImage& element_image,
                                const NodeTransform& node, const ElementBox& box, const RenderContext& context) {
  const FitLog log(kind, i);
  const ChainMemory<ElementImage> memory(kind, i, context.memory);
  raster::RowWorkers* workers = context.workers;

  // 1. Stretch by the node scale. The same size is the common case and needs no copy.
  const PixelSize stretched_to = stretched_size(element_image.width, element_image.height, node.scale_x, node.scale_y);
  std::optional<ElementImage> stretched;
  MemoryCharge stretched_held;
  if (stretched_to.width != element_image.width || stretched_to.height != element_image.height) {
    stretched_held = memory.resizing("stretched image", element_image.height, stretched_to.width, stretched_to.height);
    stretched = raster::resize_lanczos(element_image, static_cast<int>(stretched_to.width),
                                       static_cast<int>(stretched_to.height), workers);
  }
  const ElementImage& stretched_image = stretched ? *stretched : element_image;
  log.stretched(stretched_to);

  // 2. Turn clockwise on the label, which is counter-clockwise by -rotation.
  std::optional<ElementImage> rotated;
  MemoryCharge rotated_held;
  if (node.rotation != 0) {
    check_turn_fits(stretched_image.width, stretched_image.height, node.rotation);
    const raster::TurnedSize size = raster::rotated_size(stretched_image.width, stretched_image.height, -node.rotation);
    rotated_held = memory.working("turned image", image_bytes<ElementImage>(size.width, size.height) +
                                                      turn_working_bytes(stretched_image, -node.rotation));
    rotated = turned(stretched_image, -node.rotation, workers);
    stretched.reset();
    stretched_held = {};
  }
  const ElementImage& rotated_image = rotated ? *rotated : stretched_image;
  log.turned({rotated_image.width, rotated_image.height});

  // 3. Crop to the visible content.
  const std::optional<raster::PixelBox> content_bbox = raster::content_box(rotated_image);
  ElementImage cropped;
  MemoryCharge cropped_held;
  // The received image itself when all of it is visible (an opaque photo): nothing to cut.
  const ElementImage* content = &cropped;
  if (content_bbox) {
    // An image this chain made itself is cut where it lies rather than copied, and keeps
    // its charge.
    if (rotated) {
      cropped = raster::crop(std::move(*rotated), *content_bbox);
      cropped_held = std::move(rotated_held);
    } else if (stretched) {
      cropped = raster::crop(std::move(*stretched), *content_bbox);
      cropped_held = std::move(stretched_held);
    } else if (*content_bbox == raster::PixelBox{0, 0, element_image.width, element_image.height}) {
      content = &element_image;
    } else {
      cropped_held = memory.image("cropped image", content_bbox->width(), content_bbox->height());
      cropped = raster::crop(element_image, *content_bbox);
    }
    log.cropped({content->width, content->height});
  } else {
    log.nothing_visible();
    cropped = nothing_visible(rotated_image);
  }
  rotated.reset();
  stretched.reset();
  rotated_held = {};
  stretched_held = {};

  // 4. Fit proportionally. Transparent content stays transparent at any size, so it is
  // not resampled.
  const FittedContent fitted = fit_into_box(content->width, content->height, box);
  ElementImage scaled_content;
  MemoryCharge scaled_held;
  if (content_bbox) {
    ScalingCharges scaling =
        charge_scaling(kind, i, content->height, fitted.width, fitted.height, ElementImage::channels, context);
    scaled_held = std::move(scaling.scaled);
    scaled_content =
        raster::resize_lanczos(*content, static_cast<int>(fitted.width), static_cast<int>(fitted.height), workers);
  }
  log.scaled({fitted.width, fitted.height});
  cropped = {};
  cropped_held = {};

  // 5. Centre on a transparent canvas of the box's size. Outside the content that canvas
  // is transparent, so only the content and its place are kept for the blending.
  log.placed(box);
  if (!content_bbox) return std::nullopt;
  return ElementPaste{std::move(scaled_content), fitted.x, fitted.y,
                      std::make_shared<const MemoryCharge>(std::move(scaled_held))};
}

}  // namespace

MemoryCharge charge_canvas(std::string_view kind, std::size_t i, std::int64_t bytes, const RenderContext& context) {
  return ChainMemory<raster::GreyImage>(kind, i, context.memory).working("canvas", bytes);
}

ScalingCharges charge_scaling(std::string_view kind, std::size_t i, std::int64_t source_height, std::int64_t width,
                              std::int64_t height, int channels, const RenderContext& context) {
  const ChainMemory<raster::GreyImage> memory(kind, i, context.memory);
  ScalingCharges charges;
  charges.filtering = memory.working("scaled image", raster::resize_working_bytes(static_cast<int>(source_height),
                                                                                  static_cast<int>(width),
                                                                                  static_cast<int>(height), channels));
  charges.scaled = memory.working("scaled image", width * height * channels);
  return charges;
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        const RenderContext& context) {
  return fit(kind, i, element_image, node_transform(geometry), box, context);
}

std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::GreyImage& ink_coverage,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        const RenderContext& context) {
  return fit(kind, i, ink_coverage, node_transform(geometry), box, context);
}

}  // namespace labeld::renderer
