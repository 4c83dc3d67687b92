#pragma once
// The table element: a grid of rows and columns drawn at the node's size, then fitted into
// its box like every other element.

#include <optional>

#include "renderer/element.hpp"

namespace labeld::renderer {

// The rows x cols grid at the node's size, fitted into the element's box. A table whose
// rows or cols cannot be drawn is skipped with an ERROR record; everything else is as
// element.hpp says of every renderer.
std::optional<ElementPaste> render_table_element(const ElementJob& job);

}  // namespace labeld::renderer
