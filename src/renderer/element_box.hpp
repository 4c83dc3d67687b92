#pragma once

#include <cstdint>

namespace labeld::renderer {

// Where one element lands on the label, in printer dots. The position is truncated toward
// zero and may lie off the label; width and height are at least 1.
struct ElementBox {
  std::int64_t target_element_x_px = 0;
  std::int64_t target_element_y_px = 0;
  std::int64_t target_element_width_px = 1;
  std::int64_t target_element_height_px = 1;
};

}  // namespace labeld::renderer
