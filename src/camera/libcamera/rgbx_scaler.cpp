#include "camera/libcamera/rgbx_scaler.hpp"

#include <algorithm>
#include <cmath>

namespace labeld::camera {
namespace {

// Weights that sum to exactly WEIGHT_ONE, so that a flat picture stays flat: the rounding
// remainder goes to the largest weight.
void append_weights(const std::vector<double>& exact, unsigned taps, std::vector<std::uint16_t>& weights) {
  const std::size_t start = weights.size();
  int sum = 0;
  std::size_t largest = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    const int weight = static_cast<int>(std::lround(exact[i] * RgbxScaler::WEIGHT_ONE));
    weights.push_back(static_cast<std::uint16_t>(weight));
    sum += weight;
    if (exact[i] > exact[largest]) largest = i;
  }
  weights[start + largest] = static_cast<std::uint16_t>(weights[start + largest] + (RgbxScaler::WEIGHT_ONE - sum));
  weights.resize(start + taps, 0);
}

}  // namespace

RgbxScaler::Axis RgbxScaler::axis(unsigned from, unsigned to) {
  Axis axis;
  const double ratio = static_cast<double>(from) / to;
  axis.taps = from >= to ? static_cast<unsigned>(std::ceil(ratio)) + 1 : 2;
  for (unsigned out = 0; out < to; ++out) {
    std::vector<double> exact;
    unsigned first = 0;
    if (from >= to) {
      // The source span the target pixel covers, each source pixel weighed by its overlap.
      const double left = out * ratio;
      const double right = (out + 1) * ratio;
      first = static_cast<unsigned>(std::floor(left));
      const unsigned end = std::min(from, static_cast<unsigned>(std::ceil(right)));
      for (unsigned source = first; source < end; ++source) {
        exact.push_back((std::min(right, source + 1.0) - std::max(left, static_cast<double>(source))) / ratio);
      }
    } else {
      // The target pixel's centre mapped into the source, between the two nearest centres.
      const double centre = std::clamp((out + 0.5) * ratio - 0.5, 0.0, from - 1.0);
      first = std::min(static_cast<unsigned>(centre), from - 1);
      const double fraction = centre - first;
      exact.push_back(1.0 - fraction);
      if (first + 1 < from) exact.push_back(fraction);
    }
    axis.first.push_back(first);
    axis.count.push_back(static_cast<unsigned>(exact.size()));
    append_weights(exact, axis.taps, axis.weights);
  }
  return axis;
}

RgbxScaler::RgbxScaler(FrameSize from, FrameSize to)
    : to_(to),
      horizontal_(axis(from.width, to.width)),
      vertical_(axis(from.height, to.height)),
      sums_(std::size_t{from.width} * 4),
      line_(std::size_t{from.width} * 4) {}

// Down the columns first, a whole line at a time so that the loop runs straight through memory,
// then across that one line.
void RgbxScaler::scale(const std::uint8_t* source, std::size_t source_stride, std::uint8_t* target) {
  // Plain local pointers: stores through bytes may alias anything, and would otherwise make the
  // compiler reload every member on every pass and leave the loops unvectorised.
  int* __restrict sums = sums_.data();
  std::uint8_t* __restrict line = line_.data();
  const std::size_t line_bytes = sums_.size();
  for (unsigned y = 0; y < to_.height; ++y) {
    const std::uint16_t* weight = vertical_.weights.data() + std::size_t{y} * vertical_.taps;
    std::fill(sums, sums + line_bytes, WEIGHT_ONE / 2);
    for (unsigned tap = 0; tap < vertical_.count[y]; ++tap) {
      const std::uint8_t* __restrict in = source + (std::size_t{vertical_.first[y]} + tap) * source_stride;
      const int w = weight[tap];
      for (std::size_t byte = 0; byte < line_bytes; ++byte) sums[byte] += w * in[byte];
    }
    for (std::size_t byte = 0; byte < line_bytes; ++byte) {
      line[byte] = static_cast<std::uint8_t>(std::min(sums[byte] >> WEIGHT_BITS, 255));
    }
    std::uint8_t* __restrict out = target + std::size_t{y} * to_.width * 4;
    for (unsigned x = 0; x < to_.width; ++x) {
      const std::uint16_t* x_weight = horizontal_.weights.data() + std::size_t{x} * horizontal_.taps;
      const std::uint8_t* pixel = line + std::size_t{horizontal_.first[x]} * 4;
      int sum[4] = {WEIGHT_ONE / 2, WEIGHT_ONE / 2, WEIGHT_ONE / 2, WEIGHT_ONE / 2};
      for (unsigned tap = 0; tap < horizontal_.count[x]; ++tap, pixel += 4) {
        for (int channel = 0; channel < 4; ++channel) sum[channel] += x_weight[tap] * pixel[channel];
      }
      for (int channel = 0; channel < 4; ++channel) {
        out[x * 4 + channel] = static_cast<std::uint8_t>(std::min(sum[channel] >> WEIGHT_BITS, 255));
      }
    }
  }
}

}  // namespace labeld::camera
