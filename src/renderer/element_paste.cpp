#include "renderer/element_paste.hpp"

#include <algorithm>
#include <cstdint>
#include <type_traits>
#include <utility>
#include <variant>

#include "raster/composite.hpp"
#include "raster/crop.hpp"

namespace labeld::renderer {

// Pasting the content through its own alpha onto the transparent canvas squares the alpha
// of soft edges; the kernels blend that canvas into the label in the same pass.
void paste_element(raster::GreyImage& label_image, const std::optional<ElementPaste>& paste,
                   raster::RowWorkers* workers) {
  if (!paste) return;
  std::visit(
      [&](const auto& content) {
        if constexpr (std::is_same_v<std::decay_t<decltype(content)>, raster::RgbaImage>) {
          raster::composite_element(label_image, content, paste->x, paste->y, workers);
        } else {
          raster::composite_ink(label_image, content, paste->x, paste->y, workers);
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
        return ElementPaste{raster::crop(std::move(content), visible), paste->x + left, paste->y + upper,
                            std::move(paste->held)};
      },
      paste->content);
}

}  // namespace labeld::renderer
