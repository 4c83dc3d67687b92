#pragma once
// The image element: a picture from a data URL, turned upright and fitted into its box.

#include <optional>

#include "renderer/element.hpp"

namespace labeld::renderer {

// The picture decoded and fitted into the element's box, as element.hpp says of every
// renderer.
std::optional<ElementPaste> render_image_element(const ElementJob& job);

}  // namespace labeld::renderer
