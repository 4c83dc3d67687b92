#pragma once
// An element's scaleX, scaleY and rotation as the fit chain receives them: JSON numbers
// pointed to by an ElementGeometry. Lives for the full expression it is made in, so
// `fit_element(kind, i, image, NodeGeometry(2, 1.5, 90), box)` works as it reads.

#include "core/json.hpp"
#include "renderer/element.hpp"

namespace labeld::testing_support {

class NodeGeometry {
 public:
  NodeGeometry(double scale_x, double scale_y, double rotation)
      : scale_x_(scale_x), scale_y_(scale_y), rotation_(rotation) {}
  NodeGeometry(const NodeGeometry&) = delete;
  NodeGeometry& operator=(const NodeGeometry&) = delete;

  // x, y, width and height are not read by the fit chain.
  operator renderer::ElementGeometry() const {
    return {nullptr, nullptr, nullptr, nullptr, &scale_x_, &scale_y_, &rotation_};
  }

 private:
  JsonValue scale_x_;
  JsonValue scale_y_;
  JsonValue rotation_;
};

}  // namespace labeld::testing_support
