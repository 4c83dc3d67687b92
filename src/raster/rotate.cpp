#include "raster/rotate.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "raster/premultiplied.hpp"

namespace labeld::raster {

namespace {

constexpr double RADIANS_PER_DEGREE = 0.017453292519943295;  // the double nearest pi / 180

// Rounds to 15 decimal places the way decimal rounding of the exact binary value does
// (halves to even), then back to the nearest double: printf and strtod are both exact.
// Rounding here makes cos 90 exactly 0 and keeps the canvas size of near-right angles
// from growing by a pixel through a 6e-17 residue.
double round_to_15_places(double value) {
  char text[64];
  std::snprintf(text, sizeof text, "%.15f", value);
  return std::strtod(text, nullptr);
}

// Destination point to source point: x' = c x + s y + e, y' = -s x + c y + f.
struct Affine {
  double c, s, e, f;
  double x_of(double x, double y) const { return c * x + s * y + e; }
  double y_of(double x, double y) const { return -s * x + c * y + f; }
};

// Keys' cubic convolution kernel with a = -0.5: interpolates (passes through the samples)
// and reproduces linear ramps; its overshoot at edges is clamped after filtering.
constexpr float CUBIC_A = -0.5F;

// The weights of the four taps around a sample point a fraction t past the second tap:
// the distances are 1 + t and 2 - t on the outer lobes, t and 1 - t on the inner.
inline Float4 cubic_weights(float t) {
  const Float4 d = {1.0F + t, t, 1.0F - t, 2.0F - t};
  const Float4 inner = ((CUBIC_A + 2.0F) * d - (CUBIC_A + 3.0F)) * d * d + 1.0F;
  const Float4 outer = ((CUBIC_A * d - 5.0F * CUBIC_A) * d + 8.0F * CUBIC_A) * d - 4.0F * CUBIC_A;
  const Float4 is_inner = {0.0F, 1.0F, 1.0F, 0.0F};
  return inner * is_inner + outer * (1.0F - is_inner);
}

// std::floor is a library call on baseline x86-64, too slow for twice per pixel.
inline int floor_to_int(double value) {
  const int truncated = static_cast<int>(value);
  return truncated - (value < truncated);
}

RgbaImage quarter_turn(const RgbaImage& image, bool counter_clockwise) {
  RgbaImage result(image.height, image.width);
  const int w = image.width;
  const int h = image.height;
  for (int y = 0; y < result.height; ++y) {
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < result.width; ++x, out += 4) {
      const std::uint8_t* in = counter_clockwise ? image.at(w - 1 - y, x) : image.at(y, h - 1 - x);
      std::copy_n(in, 4, out);
    }
  }
  return result;
}

RgbaImage half_turn(const RgbaImage& image) {
  RgbaImage result(image.width, image.height);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.row(image.height - 1 - y) + image.stride();
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < image.width; ++x, out += 4) {
      in -= 4;
      std::copy_n(in, 4, out);
    }
  }
  return result;
}

// Bicubic taps reach two pixels past the pixel under a sample point; a border of that
// width, repeating the edge pixels, lets the inner loop read without clamping.
constexpr int BORDER = 2;

// The source premultiplied, edges repeated into the border.
struct Premultiplied {
  std::vector<float> samples;
  std::size_t stride;  // floats per bordered row

  const float* at(int x, int y) const {
    return samples.data() + static_cast<std::size_t>(y + BORDER) * stride +
           static_cast<std::size_t>(x + BORDER) * 4;
  }
};

Premultiplied premultiplied_with_border(const RgbaImage& image) {
  const int width = image.width + 2 * BORDER;
  const int height = image.height + 2 * BORDER;
  Premultiplied out{std::vector<float>(static_cast<std::size_t>(width) * height * 4),
                    static_cast<std::size_t>(width) * 4};
  for (int y = 0; y < height; ++y) {
    const std::uint8_t* in = image.row(std::clamp(y - BORDER, 0, image.height - 1));
    float* row = out.samples.data() + static_cast<std::size_t>(y) * out.stride;
    for (int x = 0; x < width; ++x, row += 4) {
      store4(row, premultiply(in + static_cast<std::size_t>(std::clamp(x - BORDER, 0, image.width - 1)) * 4));
    }
  }
  return out;
}

// The turn of a w x h image by an angle already reduced into (0, 360) and not a right
// angle: the canvas size and the map from canvas points to source points.
struct Turn {
  double width;
  double height;
  Affine map;
};

Turn plan_turn(int source_width, int source_height, double degrees) {
  const double t = -(degrees * RADIANS_PER_DEGREE);
  const double c = round_to_15_places(std::cos(t));
  const double s = round_to_15_places(std::sin(t));
  const double w = source_width;
  const double h = source_height;
  const Affine about_centre{c, s, -c * w / 2 - s * h / 2 + w / 2, s * w / 2 - c * h / 2 + h / 2};

  double min_x = std::numeric_limits<double>::infinity();
  double max_x = -min_x;
  double min_y = min_x;
  double max_y = -min_x;
  for (const auto& [x, y] : {std::pair{0.0, 0.0}, std::pair{w, 0.0}, std::pair{w, h}, std::pair{0.0, h}}) {
    min_x = std::min(min_x, about_centre.x_of(x, y));
    max_x = std::max(max_x, about_centre.x_of(x, y));
    min_y = std::min(min_y, about_centre.y_of(x, y));
    max_y = std::max(max_y, about_centre.y_of(x, y));
  }
  const double new_width = std::ceil(max_x) - std::floor(min_x);
  const double new_height = std::ceil(max_y) - std::floor(min_y);
  // Recentre: the map's offset becomes its value at the point that puts the source in
  // the middle of the larger canvas.
  const double shift_x = -(new_width - w) / 2;
  const double shift_y = -(new_height - h) / 2;
  return {new_width, new_height,
          Affine{c, s, about_centre.x_of(shift_x, shift_y), about_centre.y_of(shift_x, shift_y)}};
}

// Reduces into [0, 360): the floating-point remainder with the sign of 360.
double reduced_angle(double degrees) {
  if (!std::isfinite(degrees)) throw value_error("cannot turn an image by a non-finite angle");
  double angle = std::fmod(degrees, 360.0);
  if (angle < 0) angle += 360.0;
  // A tiny negative angle wraps to 360 itself, which is the same turn as 0.
  if (angle >= 360.0) angle = 0.0;
  return angle;
}

RgbaImage turn_bicubic(const RgbaImage& image, double degrees, RgbaPixel fill) {
  const Turn turn = plan_turn(image.width, image.height, degrees);
  if (turn.width > std::numeric_limits<int>::max() || turn.height > std::numeric_limits<int>::max()) {
    throw std::length_error("turned image too large to allocate");
  }
  RgbaImage result(static_cast<int>(turn.width), static_cast<int>(turn.height));
  const Affine& map = turn.map;
  const double w = image.width;
  const double h = image.height;

  if (static_cast<double>(image.width + 2 * BORDER) * (image.height + 2 * BORDER) * 4 * sizeof(float) >
      static_cast<double>(MAX_IMAGE_BYTES)) {
    throw std::length_error("image too large to turn");
  }
  if (image.pixels.empty()) {
    // Nothing to sample: every destination point lies outside.
    for (std::size_t i = 0; i < result.pixels.size(); i += 4) {
      std::copy(fill.begin(), fill.end(), &result.pixels[i]);
    }
    return result;
  }
  const Premultiplied source = premultiplied_with_border(image);
  for (int y = 0; y < result.height; ++y) {
    std::uint8_t* out = result.row(y);
    const double centre_y = y + 0.5;
    for (int x = 0; x < result.width; ++x, out += 4) {
      const double centre_x = x + 0.5;
      const double source_x = map.x_of(centre_x, centre_y);
      const double source_y = map.y_of(centre_x, centre_y);
      if (!(source_x >= 0 && source_x < w && source_y >= 0 && source_y < h)) {
        std::copy(fill.begin(), fill.end(), out);
        continue;
      }
      // Sample positions are pixel centres, so the neighbourhood starts half a pixel left.
      const double u = source_x - 0.5;
      const double v = source_y - 0.5;
      const int floor_u = floor_to_int(u);
      const int floor_v = floor_to_int(v);
      const Float4 weights_x = cubic_weights(static_cast<float>(u - floor_u));
      const Float4 weights_y = cubic_weights(static_cast<float>(v - floor_v));
      const float* corner = source.at(floor_u - 1, floor_v - 1);
      Float4 sum{};
      for (int j = 0; j < 4; ++j, corner += source.stride) {
        const Float4 across = weights_x[0] * load4(corner) + weights_x[1] * load4(corner + 4) +
                              weights_x[2] * load4(corner + 8) + weights_x[3] * load4(corner + 12);
        sum += weights_y[j] * across;
      }
      unpremultiply(sum, out);
    }
  }
  return result;
}

}  // namespace

TurnedSize rotated_size(int width, int height, double degrees) {
  const double angle = reduced_angle(degrees);
  if (angle == 0.0 || angle == 180.0) return {width, height};
  if (angle == 90.0 || angle == 270.0) return {height, width};
  const Turn turn = plan_turn(width, height, angle);
  return {static_cast<std::int64_t>(turn.width), static_cast<std::int64_t>(turn.height)};
}

RgbaImage rotate_expand(const RgbaImage& image, double degrees, RgbaPixel fill) {
  const double angle = reduced_angle(degrees);
  if (angle == 0.0) return image;
  if (angle == 180.0) return half_turn(image);
  if (angle == 90.0) return quarter_turn(image, true);
  if (angle == 270.0) return quarter_turn(image, false);
  return turn_bicubic(image, angle, fill);
}

}  // namespace labeld::raster
