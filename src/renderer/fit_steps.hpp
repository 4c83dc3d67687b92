#pragma once
// The sizes and log lines of the fit chain's steps: shared by the chain that works on a
// whole element image and the one that fits a photo while it is still being decoded.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "renderer/element.hpp"
#include "renderer/element_box.hpp"

namespace labeld::renderer {

// scaleX, scaleY and rotation of an element, as numbers.
struct NodeTransform {
  double scale_x;
  double scale_y;
  double rotation;
};

// Numbers as they are, true and false as 1 and 0. Throws labeld::value_error for a value
// that is not a number.
NodeTransform node_transform(const ElementGeometry& geometry);

struct PixelSize {
  std::int64_t width;
  std::int64_t height;
};

// The size after stretching by the node scale. A scale of 0 or below leaves one pixel,
// not a mirror. Throws a failure of the general kind for an infinite scale or a size
// beyond the element canvas cap.
PixelSize stretched_size(std::int64_t width, std::int64_t height, double scale_x, double scale_y);

// Throws a failure of the general kind when turning clockwise by `rotation` degrees (not 0)
// would make an image beyond the element canvas cap, so an oversized turn is refused before
// its image is made.
void check_turn_fits(std::int64_t width, std::int64_t height, double rotation);

// Content fitted proportionally into the element's box and centred in it: its size and
// where it lands on the label. Equal ratios keep the box's width, and an odd remainder
// puts the spare pixel right and below. Throws for a box beyond the cap.
struct FittedContent {
  std::int64_t width;
  std::int64_t height;
  std::int64_t x;
  std::int64_t y;
};
FittedContent fit_into_box(std::int64_t content_width, std::int64_t content_height, const ElementBox& box);

// The fit chain's log lines, as "{name} ({step}): {width}x{height}", naming the element
// " {kind} element {i}".
class FitLog {
 public:
  FitLog(std::string_view kind, std::size_t i);

  void stretched(PixelSize size) const { step("After Konva scale", size); }
  void turned(PixelSize size) const { step("After rotation of stretched", size); }
  void cropped(PixelSize size) const { step("Cropped after rotation", size); }
  void nothing_visible() const;
  void scaled(PixelSize size) const { step("Proportionally scaled content", size); }
  void placed(const ElementBox& box) const {
    step("Final pasted to target canvas size", {box.target_element_width_px, box.target_element_height_px});
  }

 private:
  void step(std::string_view name, PixelSize size) const;

  std::string element_;
};

}  // namespace labeld::renderer
