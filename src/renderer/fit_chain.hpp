#pragma once
// The last stage of every element: bring its drawn image into its box on the label.

#include <cstddef>
#include <optional>
#include <string_view>

#include "raster/image.hpp"
#include "renderer/element.hpp"
#include "renderer/element_box.hpp"

namespace labeld::renderer {

// Stretches `element_image` by the node scale (scaleX, scaleY of `geometry`), turns it
// clockwise by its rotation in degrees, crops it to its visible content and fits that
// proportionally and centred into `box`: the element as it is to be blended through its
// alpha into the label, or nothing when no pixel of it is visible. The three values are
// read as numbers, true and false as 1 and 0. `kind` ("Text", "Image", "Table") and `i`
// only name the element in the log lines of each stage. Large images are resampled and
// turned with their rows spread over the context's workers, when given, and every image
// the chain makes is charged to the context's request memory before it is taken.
// Failures: labeld::value_error for a scale or rotation that is not a number; a failure of
// the general kind (std::length_error, std::overflow_error, std::runtime_error) for a
// scale that is infinite, a stretched, turned or box size beyond the element canvas cap,
// or images the request's memory cannot hold.
std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::RgbaImage& element_image,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        const RenderContext& context = {});

// Charges the canvas an element of `kind` is drawn on, `bytes` large, to the context's
// request memory before it is taken (see fit_element for the failures).
MemoryCharge charge_canvas(std::string_view kind, std::size_t i, std::int64_t bytes, const RenderContext& context);

// What scaling an element's content (of `channels` channels, `source_height` rows high) to
// `width` x `height` is charged to the context's request memory before it starts: the
// filter's working space, for as long as it runs, and the scaled image, for as long as it
// lives (it travels with the element to the label). Failures as for fit_element.
struct ScalingCharges {
  MemoryCharge filtering;
  MemoryCharge scaled;
};
ScalingCharges charge_scaling(std::string_view kind, std::size_t i, std::int64_t source_height, std::int64_t width,
                              std::int64_t height, int channels, const RenderContext& context);

// The same for an element of opaque black ink on the transparent background (text,
// tables), given only as its coverage plane (its alpha channel): the label comes out as
// from the RGBA image, at a quarter of the work.
std::optional<ElementPaste> fit_element(std::string_view kind, std::size_t i, const raster::GreyImage& ink_coverage,
                                        const ElementGeometry& geometry, const ElementBox& box,
                                        const RenderContext& context = {});

}  // namespace labeld::renderer
