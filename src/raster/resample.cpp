#include "raster/resample.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <functional>
#include <numbers>
#include <stdexcept>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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
  // The weights again in 14-bit fixed point, each output's adding up to exactly one, for
  // opaque rows: taps k and k + 1 side by side, repeated for the four channels, stride / 2
  // such pairs per output.
  std::vector<std::int16_t> fixed_pairs;
};

constexpr int WEIGHT_BITS = 14;

void add_fixed_pairs(Taps& taps) {
  const std::size_t outputs = taps.first.size();
  const std::size_t pairs = taps.stride / 2;
  taps.fixed_pairs.assign(outputs * pairs * 8, 0);
  std::vector<int> fixed(taps.stride);
  for (std::size_t i = 0; i < outputs; ++i) {
    const float* weights = taps.weights.data() + i * taps.stride;
    int sum = 0;
    std::size_t heaviest = 0;
    for (std::size_t k = 0; k < taps.stride; ++k) {
      fixed[k] = static_cast<int>(std::lround(weights[k] * (1 << WEIGHT_BITS)));
      sum += fixed[k];
      if (weights[k] > weights[heaviest]) heaviest = k;
    }
    // Rounding error goes to the heaviest tap, so a flat row stays exactly flat.
    fixed[heaviest] += (1 << WEIGHT_BITS) - sum;
    std::int16_t* out = taps.fixed_pairs.data() + i * pairs * 8;
    for (std::size_t pair = 0; pair < pairs; ++pair) {
      for (int channel = 0; channel < 4; ++channel) {
        out[pair * 8 + 2 * channel] = static_cast<std::int16_t>(fixed[2 * pair]);
        out[pair * 8 + 2 * channel + 1] = static_cast<std::int16_t>(fixed[2 * pair + 1]);
      }
    }
  }
}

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
  add_fixed_pairs(taps);
  return taps;
}

inline std::uint8_t to_byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0F, 255.0F) + 0.5F));
}

// What filtering one row needs besides the taps, made once per band of rows.
struct RowScratch {
  std::vector<float> values;        // the row as floats (premultiplied for RGBA), with slack
  std::vector<int> visible_before;  // how many of the first x pixels have alpha above 0
  std::vector<int> opaque_before;   // how many of the first x pixels are fully opaque
  std::vector<std::int16_t> pairs;  // RGBA only: see pair_up

  RowScratch(std::size_t value_floats, int width, int channels)
      : values(value_floats, 0.0F),
        visible_before(static_cast<std::size_t>(width) + 1),
        opaque_before(channels == 4 ? static_cast<std::size_t>(width) + 1 : 0),
        pairs(channels == 4 ? static_cast<std::size_t>(width) * 8 : 0) {}
};

// Opaque pixels are their own premultiplied colour up to the factor 255, so where every
// tap of an output is opaque (all of a photo but its turned corners) the bytes are
// filtered directly, two taps per multiply-add on 16-bit lanes with exact integer sums.
// For that, entry x of `pairs` holds pixels x and x + 1 channel by channel (r r g g b b
// a a); the pixel past the end is 0 and always under a zero weight.
void pair_up(const std::uint8_t* in, int width, int begin, int end, std::int16_t* pairs) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const int whole_pairs_end = std::min(end, width - 1);
  for (int x = begin; x < whole_pairs_end; ++x) {
    const __m128i two = _mm_unpacklo_epi8(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(in + 4 * x)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 8 * x), _mm_unpacklo_epi16(two, _mm_srli_si128(two, 8)));
  }
  if (end == width) {
    std::uint32_t last_pixel;
    std::memcpy(&last_pixel, in + 4 * (width - 1), sizeof last_pixel);
    const __m128i last = _mm_unpacklo_epi8(_mm_cvtsi32_si128(static_cast<int>(last_pixel)), zero);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(pairs + 8 * (width - 1)), _mm_unpacklo_epi16(last, zero));
  }
#else
  for (int x = begin; x < end; ++x) {
    for (int channel = 0; channel < 4; ++channel) {
      pairs[8 * x + 2 * channel] = in[4 * x + channel];
      pairs[8 * x + 2 * channel + 1] = x + 1 < width ? in[4 * (x + 1) + channel] : 0;
    }
  }
#endif
}

// Output x of an opaque stretch, written as premultiplied floats like the general filter.
void filter_opaque(const std::int16_t* pairs, const Taps& taps, int x, float* out) {
  constexpr float TO_PREMULTIPLIED = 255.0F / (1 << WEIGHT_BITS);
  const int count = taps.count[static_cast<std::size_t>(x)];
  const std::int16_t* weights = taps.fixed_pairs.data() + static_cast<std::size_t>(x) * (taps.stride / 2) * 8;
  const std::int16_t* pixel = pairs + static_cast<std::size_t>(taps.first[static_cast<std::size_t>(x)]) * 8;
#if defined(__SSE2__)
  const auto* pixel_pairs = reinterpret_cast<const __m128i*>(pixel);
  const auto* weight_pairs = reinterpret_cast<const __m128i*>(weights);
  // Two running sums, so each addition need not wait for the one before it.
  __m128i sums[2] = {_mm_setzero_si128(), _mm_setzero_si128()};
  int k = 0;
  for (; k + 4 <= count; k += 4) {
    sums[0] =
        _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_loadu_si128(pixel_pairs + k), _mm_loadu_si128(weight_pairs + k / 2)));
    sums[1] = _mm_add_epi32(sums[1], _mm_madd_epi16(_mm_loadu_si128(pixel_pairs + k + 2),
                                                    _mm_loadu_si128(weight_pairs + k / 2 + 1)));
  }
  for (; k < count; k += 2) {
    sums[0] =
        _mm_add_epi32(sums[0], _mm_madd_epi16(_mm_loadu_si128(pixel_pairs + k), _mm_loadu_si128(weight_pairs + k / 2)));
  }
  store4(out, reinterpret_cast<Float4>(_mm_cvtepi32_ps(_mm_add_epi32(sums[0], sums[1]))) * TO_PREMULTIPLIED);
#else
  Int4 sums{};
  for (int k = 0; k < count; k += 2) {
    const std::int16_t* pair = pixel + 8 * k;
    const std::int16_t* w = weights + 8 * (k / 2);
    for (int channel = 0; channel < 4; ++channel) {
      sums[channel] += pair[2 * channel] * w[2 * channel] + pair[2 * channel + 1] * w[2 * channel + 1];
    }
  }
  store4(out, __builtin_convertvector(sums, Float4) * TO_PREMULTIPLIED);
#endif
}

// One source row of `source_width` pixels filtered to the new width. Returns false, leaving
// `out` untouched, when the row is fully transparent and so contributes nothing.
bool filter_rgba_row(const std::uint8_t* in, int source_width, const Taps& taps, RowScratch& scratch, float* out) {
  std::vector<int>& visible_before = scratch.visible_before;
  std::vector<int>& opaque_before = scratch.opaque_before;
  // Counts of visible and opaque pixels, so a run of taps over nothing but transparency,
  // or over nothing but opaque pixels, is recognised without reading it.
  visible_before[0] = 0;
  opaque_before[0] = 0;
  for (int x = 0; x < source_width; ++x) {
    const std::uint8_t alpha = in[4 * x + 3];
    visible_before[x + 1] = visible_before[x] + (alpha != 0);
    opaque_before[x + 1] = opaque_before[x] + (alpha == 255);
  }
  if (visible_before[source_width] == 0) return false;

  // Each form of the row is made only where an output reads it; outputs read further
  // right as they go, so a mark of how far each is made suffices.
  int paired_to = 0;
  int premultiplied_to = 0;
  const int width = static_cast<int>(taps.first.size());
  for (int x = 0; x < width; ++x, out += 4) {
    const int first = taps.first[x];
    const int count = taps.count[x];
    if (visible_before[first + count] == visible_before[first]) continue;
    if (opaque_before[first + count] - opaque_before[first] == count) {
      if (paired_to < first + count) {
        pair_up(in, source_width, std::max(paired_to, first), first + count, scratch.pairs.data());
        paired_to = first + count;
      }
      filter_opaque(scratch.pairs.data(), taps, x, out);
      continue;
    }
    for (int p = std::max(premultiplied_to, first); p < first + count; ++p) {
      store4(scratch.values.data() + static_cast<std::size_t>(p) * 4, premultiply(in + 4 * p));
    }
    premultiplied_to = std::max(premultiplied_to, first + count);
    const float* weights = taps.weights.data() + static_cast<std::size_t>(x) * taps.stride;
    const float* pixel = scratch.values.data() + static_cast<std::size_t>(first) * 4;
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

bool filter_grey_row(const std::uint8_t* in, int source_width, const Taps& taps, RowScratch& scratch, float* out) {
  std::vector<float>& values = scratch.values;
  std::vector<int>& visible_before = scratch.visible_before;
  visible_before[0] = 0;
  for (int x = 0; x < source_width; ++x) {
    values[static_cast<std::size_t>(x)] = in[x];
    visible_before[x + 1] = visible_before[x] + (in[x] != 0);
  }
  // Text and table ink leave most rows and most of every row empty.
  if (visible_before[source_width] == 0) return false;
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

std::size_t row_buffer_floats(int source_width, int channels) {
  return static_cast<std::size_t>(source_width) * static_cast<std::size_t>(channels) + (channels == 1 ? GREY_SLACK : 0);
}

void store_row(const float* in, int width, RgbaImage& result, int y) {
  std::uint8_t* out = result.row(y);
  for (int x = 0; x < width; ++x, in += 4, out += 4) unpremultiply(load4(in), out);
}

void store_row(const float* in, int width, GreyImage& result, int y) {
  std::uint8_t* out = result.row(y);
  for (int x = 0; x < width; ++x) out[x] = to_byte(in[x]);
}

// Below this many weighted samples a pass is over before helper threads could join in.
// A strong shrink has few output pixels but many taps each, so both count.
constexpr std::size_t SPREAD_FROM_TAPS = std::size_t{1} << 18;

RowWorkers* worth_spreading(RowWorkers* workers, std::size_t pixels, const Taps& taps) {
  return pixels * taps.stride >= SPREAD_FROM_TAPS ? workers : nullptr;
}

// Rows of the horizontal pass handed out at a time: small, so that rows still being made
// from the top down keep every thread busy.
constexpr int RUN_ROWS = 4;

// What the horizontally filtered rows may take at once. Held whole, they would be four
// times the result's size and more (floats, at the source's height): over a gigabyte for a
// picture near the pixel cap. Most pictures fit in one band.
constexpr std::size_t BAND_BYTES = std::size_t{32} << 20;

// Output rows [first, last) of the vertical pass, with the source rows they read.
struct Band {
  int first;
  int last;
  int source_end;  // one past the last source row they read
};

// Bands of output rows, each reading at most `ring_rows` consecutive source rows. The
// filter's reach makes the rows of neighbouring outputs overlap, and the last output reads
// up to the source's end, so together the bands read every source row.
std::vector<Band> bands_of(const Taps& down, int ring_rows) {
  std::vector<Band> bands;
  const int height = static_cast<int>(down.first.size());
  for (int y = 0; y < height;) {
    const int source_begin = down.first[static_cast<std::size_t>(y)];
    Band band{y, y + 1, source_begin + down.count[static_cast<std::size_t>(y)]};
    while (band.last < height) {
      const std::size_t next = static_cast<std::size_t>(band.last);
      const int source_end = down.first[next] + down.count[next];
      if (source_end - source_begin > ring_rows) break;
      band.source_end = source_end;
      ++band.last;
    }
    bands.push_back(band);
    y = band.last;
  }
  return bands;
}

// `source_row(y, buffer)` gives source row y, either its own pixels or `buffer` after
// writing the row there.
template <int Channels, typename SourceRow>
Image<Channels> resize(int source_width, int source_height, int width, int height, SourceRow&& source_row,
                       RowWorkers* workers) {
  if (source_width < 1 || source_height < 1 || width < 1 || height < 1) {
    throw std::invalid_argument("resize needs a non-empty source and target");
  }
  Image<Channels> result(width, height, UNSET);
  // The horizontal pass keeps one float row per source row at the new width, a band of them
  // at a time.
  const std::size_t row_floats = static_cast<std::size_t>(width) * Channels;
  const std::size_t row_bytes = row_floats * sizeof(float);
  if (row_bytes * static_cast<std::size_t>(source_height) > MAX_IMAGE_BYTES) {
    throw std::length_error("image too large to resample");
  }
  const Taps across = lanczos_taps(source_width, width);
  const Taps down = lanczos_taps(source_height, height);
  const int widest_read = *std::max_element(down.count.begin(), down.count.end());
  // Source row y lives in slot y % ring_rows: a band's rows never share a slot, and the
  // rows a band adds only take the slots of rows that it and later bands no longer read.
  const int ring_rows = std::min(source_height, std::max(widest_read, static_cast<int>(BAND_BYTES / row_bytes)));
  std::vector<float> narrowed(row_floats * static_cast<std::size_t>(ring_rows));
  const auto narrowed_row = [&](int source_y) {
    return narrowed.data() + static_cast<std::size_t>(source_y % ring_rows) * row_floats;
  };
  std::vector<char> blank(static_cast<std::size_t>(source_height), 0);

  int made_to = 0;
  for (const Band& band : bands_of(down, ring_rows)) {
    // Horizontal pass: each new source row, premultiplied once, filtered to the new width.
    const int first_new = made_to;
    const int new_rows = band.source_end - first_new;
    RowWorkers* spread = worth_spreading(workers, static_cast<std::size_t>(width) * new_rows, across);
    for_runs_from_top(spread, new_rows, RUN_ROWS, [&] {
      return [&, scratch = RowScratch(row_buffer_floats(source_width, Channels), source_width, Channels),
              buffer = PixelBytes(static_cast<std::size_t>(source_width) * Channels)](int first, int last) mutable {
        for (int y = first_new + first; y < first_new + last; ++y) {
          const std::uint8_t* in = source_row(y, buffer.data());
          float* out = narrowed_row(y);
          bool visible;
          if constexpr (Channels == 4) {
            visible = filter_rgba_row(in, source_width, across, scratch, out);
          } else {
            visible = filter_grey_row(in, source_width, across, scratch, out);
          }
          blank[static_cast<std::size_t>(y)] = !visible;
        }
      };
    });
    made_to = std::max(made_to, band.source_end);

    // Vertical pass: whole rows weighted and summed, so memory is read in order.
    const int band_rows = band.last - band.first;
    for_rows(worth_spreading(workers, static_cast<std::size_t>(width) * band_rows, down), band_rows,
             [&](int first, int last) {
               std::vector<float> sum(row_floats);
               for (int y = band.first + first; y < band.first + last; ++y) {
                 std::fill(sum.begin(), sum.end(), 0.0F);
                 const float* weights = down.weights.data() + static_cast<std::size_t>(y) * down.stride;
                 for (int k = 0; k < down.count[y]; ++k) {
                   const int source_y = down.first[y] + k;
                   if (blank[static_cast<std::size_t>(source_y)] != 0) continue;
                   const float weight = weights[k];
                   const float* in = narrowed_row(source_y);
                   for (std::size_t i = 0; i < row_floats; ++i) sum[i] += weight * in[i];
                 }
                 store_row(sum.data(), width, result, y);
               }
             });
  }
  return result;
}

template <int Channels>
Image<Channels> resize(const Image<Channels>& image, int width, int height, RowWorkers* workers) {
  if (width == image.width && height == image.height && width > 0 && height > 0) return image;
  return resize<Channels>(
      image.width, image.height, width, height, [&](int y, std::uint8_t*) { return image.row(y); }, workers);
}

}  // namespace

std::int64_t resize_working_bytes(int source_height, int width, int height, int channels) {
  const auto row_bytes = static_cast<std::int64_t>(width) * channels * static_cast<std::int64_t>(sizeof(float));
  // The widest read of the vertical filter: its support of 3 widened by the shrink, each side.
  const std::int64_t widest_read = 2 * (3 * (source_height / std::max(1, height) + 1)) + 2;
  const std::int64_t ring_rows =
      std::min<std::int64_t>(source_height, std::max(widest_read, static_cast<std::int64_t>(BAND_BYTES) /
                                                                      std::max<std::int64_t>(1, row_bytes)));
  return ring_rows * row_bytes + source_height;
}

RgbaImage resize_lanczos(const RgbaImage& image, int width, int height, RowWorkers* workers) {
  return resize(image, width, height, workers);
}

GreyImage resize_lanczos(const GreyImage& image, int width, int height, RowWorkers* workers) {
  return resize(image, width, height, workers);
}

RgbaImage resize_lanczos(int source_width, int source_height, int width, int height,
                         const std::function<const std::uint8_t*(int y, std::uint8_t* buffer)>& source_row,
                         RowWorkers* workers) {
  return resize<4>(source_width, source_height, width, height, source_row, workers);
}

}  // namespace labeld::raster
