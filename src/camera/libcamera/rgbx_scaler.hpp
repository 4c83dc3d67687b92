#pragma once
// Resizing of R, G, B, X pictures: area averaging when shrinking, so that fine detail averages
// out instead of flickering, and linear interpolation when growing.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "camera/libcamera/capture_mode.hpp"

namespace labeld::camera {

class RgbxScaler {
 public:
  // The coefficient tables are computed here, once for every frame to come.
  RgbxScaler(FrameSize from, FrameSize to);

  // Resizes the picture at `source`, lines `source_stride` bytes apart, into `target` as packed
  // lines of the target width.
  void scale(const std::uint8_t* source, std::size_t source_stride, std::uint8_t* target);

  // The weights are fixed point, WEIGHT_ONE being a whole source pixel.
  static constexpr int WEIGHT_BITS = 14;
  static constexpr int WEIGHT_ONE = 1 << WEIGHT_BITS;

 private:
  // The source pixels that make one target pixel along one axis, and their weights.
  struct Axis {
    std::vector<unsigned> first;         // per target pixel: its first source pixel
    std::vector<unsigned> count;         // per target pixel: how many source pixels
    std::vector<std::uint16_t> weights;  // per target pixel, `taps` weights summing to WEIGHT_ONE
    unsigned taps = 0;
  };
  static Axis axis(unsigned from, unsigned to);

  FrameSize to_;
  Axis horizontal_;
  Axis vertical_;
  std::vector<int> sums_;           // one target line at the source width, while its lines add up
  std::vector<std::uint8_t> line_;  // that line, before it is resized across
};

}  // namespace labeld::camera
