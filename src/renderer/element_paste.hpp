#pragma once
// Bringing the drawn elements onto the label.

#include <optional>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"
#include "renderer/element.hpp"

namespace labeld::renderer {

// Blends the element through its alpha into the label (nothing for nothing), its rows
// spread over `workers` when given; the elements go in one after the other in their paint
// order.
void paste_element(raster::GreyImage& label_image, const std::optional<ElementPaste>& paste,
                   raster::RowWorkers* workers = nullptr);

// The part of the element that lands on a label of this size (nothing when none does):
// blending clips the rest anyway, and an element waiting for its turn holds no more.
std::optional<ElementPaste> on_label(std::optional<ElementPaste> paste, int label_width, int label_height);

}  // namespace labeld::renderer
