#include "raster/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>
#include <stdexcept>
#include <vector>

#include "raster/premultiplied.hpp"

namespace labeld::raster {

namespace {

constexpr double LANCZOS_LOBES = 3.0;

double lanczos(double x) {
  if (x <= -LANCZOS_LOBES || x >= LANCZOS_LOBES) return 0.0;
  if (x == 0.0) return 1.0;
  // sinc(x) sinc(x / 3) with one sine: sin(3 t) = 3 sin t - 4 sin^3 t for t = pi x / 3.
  const double third = std::numbers::pi * x / LANCZOS_LOBES;
  const double s = std::sin(third);
  const double angle = std::numbers::pi * x;
  return (s * (3.0 - 4.0 * s * s) / angle) * (s / third);
}

// The taps of every output position along one axis, computed once per pass. Output i
// reads `count[i]` source positions from `first[i]`, with weights at i * stride.
struct Taps {
  std::vector<int> first;
  std::vector<int> count;
  std::vector<float> weights;
  std::size_t stride = 0;
};

Taps lanczos_taps(int in_size, int out_size) {
  const double scale = static_cast<double>(in_size) / out_size;
  // Shrinking stretches the kernel over the source so that it still low-passes at the
  // output's sampling rate; enlarging keeps the plain 3-lobe kernel.
  const double filter_scale = std::max(scale, 1.0);
  const double support = LANCZOS_LOBES * filter_scale;

  Taps taps;
  // A whole number of Float4 groups with room to spare: the grey kernel reads the weights
  // four at a time past the last tap, where they are 0.
  taps.stride = (static_cast<std::size_t>(std::ceil(support)) * 2 + 2 + 3) / 4 * 4 + 4;
  taps.first.resize(static_cast<std::size_t>(out_size));
  taps.count.resize(static_cast<std::size_t>(out_size));
  taps.weights.assign(taps.stride * static_cast<std::size_t>(out_size), 0.0F);
  std::vector<double> raw(taps.stride);

  for (int i = 0; i < out_size; ++i) {
    const double centre = (i + 0.5) * scale;
    const int first = std::max(0, static_cast<int>(std::floor(centre - support)));
    const int last = std::min(in_size, static_cast<int>(std::ceil(centre + support)));
    double sum = 0.0;
    for (int j = first; j < last; ++j) {
      raw[static_cast<std::size_t>(j - first)] = lanczos((j + 0.5 - centre) / filter_scale);
      sum += raw[static_cast<std::size_t>(j - first)];
    }
    float* weights = taps.weights.data() + static_cast<std::size_t>(i) * taps.stride;
    taps.first[static_cast<std::size_t>(i)] = first;
    taps.count[static_cast<std::size_t>(i)] = last - first;
    for (int k = 0; k < last - first; ++k) {
      weights[k] = static_cast<float>(raw[static_cast<std::size_t>(k)] / sum);
    }
  }
  return taps;
}

inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0F, 255.0F) + 0.5F));
}

// One source row filtered to the new width. Returns false, leaving `out` untouched, when
// the row is fully transparent and so contributes nothing.
bool filter_row(const RgbaImage& image, int y, const Taps& taps, std::vector<float>& premultiplied,
                std::vector<int>& visible_before, float* out) {
  const std::uint8_t* in = image.row(y);
  // visible_before[x]: how many of the first x pixels have alpha above 0, so a run of
  // taps over nothing but transparency is recognised without reading it.
  visible_before[0] = 0;
  for (int x = 0; x < image.width; ++x, in += 4) {
    store4(premultiplied.data() + static_cast<std::size_t>(x) * 4, premultiply(in));
    visible_before[x + 1] = visible_before[x] + (in[3] != 0);
  }
  if (visible_before[image.width] == 0) return false;

  const int width = static_cast<int>(taps.first.size());
  for (int x = 0; x < width; ++x, out += 4) {
    const int first = taps.first[x];
    const int count = taps.count[x];
    if (visible_before[first + count] == visible_before[first]) continue;
    const float* weights = taps.weights.data() + static_cast<std::size_t>(x) * taps.stride;
    const float* pixel = premultiplied.data() + static_cast<std::size_t>(first) * 4;
    // Four running sums, so each addition need not wait for the one before it.
    Float4 sums[4] = {};
    int k = 0;
    for (; k + 4 <= count; k += 4, pixel += 16) {
      for (int lane = 0; lane < 4; ++lane) sums[lane] += weights[k + lane] * load4(pixel + 4 * lane);
    }
    for (; k < count; ++k, pixel += 4) sums[0] += weights[k] * load4(pixel);
    store4(out, (sums[0] + sums[1]) + (sums[2] + sums[3]));
  }
  return true;
}

// Grey values are read four taps at a time; the row buffer has GREY_SLACK spare zeros at
// its end for the last group, and the weights there are 0.
constexpr std::size_t GREY_SLACK = 4;

bool filter_row(const GreyImage& image, int y, const Taps& taps, std::vector<float>& values,
                std::vector<int>& visible_before, float* out) {
  const std::uint8_t* in = image.row(y);
  visible_before[0] = 0;
  for (int x = 0; x < image.width; ++x) {
    values[static_cast<std::size_t>(x)] = in[x];
    visible_before[x + 1] = visible_before[x] + (in[x] != 0);
  }
  // Text and table ink leave most rows and most of every row empty.
  if (visible_before[image.width] == 0) return false;
  const int width = static_cast<int>(taps.first.size());
  for (int x = 0; x < width; ++x) {
    const int first = taps.first[x];
    const int count = taps.count[x];
    if (visible_before[first + count] == visible_before[first]) {
      out[x] = 0.0F;
      continue;
    }
    const float* weights = taps.weights.data() + static_cast<std::size_t>(x) * taps.stride;
    const float* value = values.data() + first;
    Float4 sums{};
    for (int k = 0; k < count; k += 4) sums += load4(weights + k) * load4(value + k);
    out[x] = (sums[0] + sums[1]) + (sums[2] + sums[3]);
  }
  return true;
}

std::size_t row_buffer_floats(const GreyImage& image) { return image.stride() + GREY_SLACK; }
std::size_t row_buffer_floats(const RgbaImage& image) { return image.stride(); }

void store_row(const float* in, int width, RgbaImage& result, int y) {
  std::uint8_t* out = result.row(y);
  for (int x = 0; x < width; ++x, in += 4, out += 4) unpremultiply(load4(in), out);
}

void store_row(const float* in, int width, GreyImage& result, int y) {
  std::uint8_t* out = result.row(y);
  for (int x = 0; x < width; ++x) out[x] = to_byte(in[x]);
}

// Below this many output pixels a pass is over before helper threads could join in.
constexpr std::size_t SPREAD_FROM_PIXELS = std::size_t{1} << 15;

RowWorkers* worth_spreading(RowWorkers* workers, std::size_t pixels) {
  return pixels >= SPREAD_FROM_PIXELS ? workers : nullptr;
}

template <int Channels>
Image<Channels> resize(const Image<Channels>& image, int width, int height, RowWorkers* workers) {
  if (image.width < 1 || image.height < 1 || width < 1 || height < 1) {
    throw std::invalid_argument("resize needs a non-empty source and target");
  }
  if (width == image.width && height == image.height) return image;

  Image<Channels> result(width, height);
  // The horizontal pass keeps one float row per source row at the new width.
  const std::size_t row_floats = static_cast<std::size_t>(width) * Channels;
  if (row_floats * static_cast<std::size_t>(image.height) * sizeof(float) > MAX_IMAGE_BYTES) {
    throw std::length_error("image too large to resample");
  }

  // Horizontal pass: each source row, premultiplied once, filtered to the new width.
  const Taps across = lanczos_taps(image.width, width);
  std::vector<float> narrowed(row_floats * static_cast<std::size_t>(image.height));
  std::vector<char> blank(static_cast<std::size_t>(image.height), 0);
  for_rows(worth_spreading(workers, static_cast<std::size_t>(width) * image.height), image.height,
           [&](int first, int last) {
             std::vector<float> source_row(row_buffer_floats(image), 0.0F);
             std::vector<int> visible_before(static_cast<std::size_t>(image.width) + 1);
             for (int y = first; y < last; ++y) {
               float* out = narrowed.data() + static_cast<std::size_t>(y) * row_floats;
               blank[static_cast<std::size_t>(y)] = !filter_row(image, y, across, source_row, visible_before, out);
             }
           });

  // Vertical pass: whole rows weighted and summed, so memory is read in order.
  const Taps down = lanczos_taps(image.height, height);
  for_rows(worth_spreading(workers, static_cast<std::size_t>(width) * height), height, [&](int first, int last) {
    std::vector<float> sum(row_floats);
    for (int y = first; y < last; ++y) {
      std::fill(sum.begin(), sum.end(), 0.0F);
      const float* weights = down.weights.data() + static_cast<std::size_t>(y) * down.stride;
      for (int k = 0; k < down.count[y]; ++k) {
        const int source_y = down.first[y] + k;
        if (blank[static_cast<std::size_t>(source_y)] != 0) continue;
        const float weight = weights[k];
        const float* in = narrowed.data() + static_cast<std::size_t>(source_y) * row_floats;
        for (std::size_t i = 0; i < row_floats; ++i) sum[i] += weight * in[i];
      }
      store_row(sum.data(), width, result, y);
    }
  });
  return result;
}

}  // namespace

RgbaImage resize_lanczos(const RgbaImage& image, int width, int height, RowWorkers* workers) {
  return resize(image, width, height, workers);
}

GreyImage resize_lanczos(const GreyImage& image, int width, int height, RowWorkers* workers) {
  return resize(image, width, height, workers);
}

}  // namespace labeld::raster
