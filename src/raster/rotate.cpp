#include "raster/rotate.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <stdexcept>
#include <utility>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

template <int Channels>
Image<Channels> quarter_turn(const Image<Channels>& image, bool counter_clockwise) {
  Image<Channels> result(image.height, image.width, UNSET);
  const int w = image.width;
  const int h = image.height;
  for (int y = 0; y < result.height; ++y) {
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < result.width; ++x, out += Channels) {
      const std::uint8_t* in = counter_clockwise ? image.at(w - 1 - y, x) : image.at(y, h - 1 - x);
      std::copy_n(in, Channels, out);
    }
  }
  return result;
}

template <int Channels>
Image<Channels> half_turn(const Image<Channels>& image) {
  Image<Channels> result(image.width, image.height, UNSET);
  for (int y = 0; y < image.height; ++y) {
    const std::uint8_t* in = image.row(image.height - 1 - y) + image.stride();
    std::uint8_t* out = result.row(y);
    for (int x = 0; x < image.width; ++x, out += Channels) {
      in -= Channels;
      std::copy_n(in, Channels, out);
    }
  }
  return result;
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

bool is_right_angle(double reduced) {
  return reduced == 0.0 || reduced == 90.0 || reduced == 180.0 || reduced == 270.0;
}

// Where a sample point falls: the pixel whose centre is just up-left of it, and the
// weights of the 4 x 4 taps starting one pixel further up-left.
struct Taps4 {
  int x;  // leftmost tap column
  int y;  // topmost tap row
  Float4 across;
  Float4 down;
};

inline Taps4 taps_at(double source_x, double source_y) {
  // Sample positions are pixel centres, so the neighbourhood starts half a pixel left.
  const double u = source_x - 0.5;
  const double v = source_y - 0.5;
  const int floor_u = floor_to_int(u);
  const int floor_v = floor_to_int(v);
  return {floor_u - 1, floor_v - 1, cubic_weights(static_cast<float>(u - floor_u)),
          cubic_weights(static_cast<float>(v - floor_v))};
}

using Byte4 = std::uint8_t __attribute__((vector_size(4)));

// Four bytes to four floats in vector registers: element-wise conversions would each go
// through a general-purpose register.
inline Float4 widen(const std::uint8_t* bytes) {
  Byte4 packed;
  std::memcpy(&packed, bytes, sizeof packed);
  return __builtin_convertvector(__builtin_convertvector(packed, Int4), Float4);
}

inline std::uint8_t rounded_byte(float value) {
  return static_cast<std::uint8_t>(static_cast<int>(std::clamp(value, 0.0F, 255.0F) + 0.5F));
}

// RGBA is filtered on premultiplied colour, from a copy whose border repeats the edge
// pixels so that no tap needs clamping. Floats, not bytes: converting each tap on the fly
// costs more than reading the wider copy.
class PremultipliedSource {
 public:
  static constexpr int BORDER = 2;  // bicubic taps reach two pixels past the centre pixel

  explicit PremultipliedSource(const RgbaImage& image)
      : stride_(static_cast<std::size_t>(image.width + 2 * BORDER) * 4),
        samples_(stride_ * static_cast<std::size_t>(image.height + 2 * BORDER)) {
    const int width = image.width + 2 * BORDER;
    for (int y = 0; y < image.height + 2 * BORDER; ++y) {
      const std::uint8_t* in = image.row(std::clamp(y - BORDER, 0, image.height - 1));
      float* row = samples_.data() + static_cast<std::size_t>(y) * stride_;
      for (int x = 0; x < width; ++x, row += 4) {
        store4(row, premultiply(in + static_cast<std::size_t>(std::clamp(x - BORDER, 0, image.width - 1)) * 4));
      }
    }
  }

  void sample(double source_x, double source_y, std::uint8_t* out) const {
    const Taps4 taps = taps_at(source_x, source_y);
    const float* corner = samples_.data() + static_cast<std::size_t>(taps.y + BORDER) * stride_ +
                          static_cast<std::size_t>(taps.x + BORDER) * 4;
    Float4 sum{};
    for (int j = 0; j < 4; ++j, corner += stride_) {
      const Float4 across = taps.across[0] * load4(corner) + taps.across[1] * load4(corner + 4) +
                            taps.across[2] * load4(corner + 8) + taps.across[3] * load4(corner + 12);
      sum += taps.down[j] * across;
    }
    unpremultiply(sum, out);
  }

 private:
  std::size_t stride_;  // floats per bordered row
  std::vector<float> samples_;
};

// A picture without transparency (every photo from a JPEG) is its own premultiplied
// colour up to the factor 255, so its bytes are filtered directly: no float copy of the
// picture, and the result is what the premultiplied filter gives. Across a tap row the sum
// is exact integer arithmetic on 14-bit fixed-point weights (two taps per multiply-add on
// 16-bit lanes); down the four rows it is float, as elsewhere.
constexpr int WEIGHT_BITS = 14;
// Sample points are placed to 1/256 pixel, far below what 8-bit output can show, so the
// weights of every placement are computed once.
constexpr int PLACEMENT_BITS = 8;
constexpr int PLACEMENTS = 1 << PLACEMENT_BITS;

struct FixedWeights {
  std::int16_t across[PLACEMENTS][4];
  // The same weights laid out for the multiply-add of SSE2: taps 0 and 2, then 1 and 3,
  // repeated for each of the four channels.
  alignas(16) std::int16_t across_even[PLACEMENTS][8];
  alignas(16) std::int16_t across_odd[PLACEMENTS][8];
  Float4 down[PLACEMENTS][4];  // each tap's weight in every lane, over the unit of the row sums

  FixedWeights() {
    constexpr float UNIT = 1 << WEIGHT_BITS;
    for (int p = 0; p < PLACEMENTS; ++p) {
      const Float4 w = cubic_weights(static_cast<float>(p) / PLACEMENTS);
      int sum = 0;
      for (int i = 0; i < 4; ++i) {
        across[p][i] = static_cast<std::int16_t>(std::lround(w[i] * UNIT));
        sum += across[p][i];
      }
      // Weights that add up to exactly one keep a flat colour flat; the rounding error
      // goes to the heavier of the two inner taps.
      across[p][p < PLACEMENTS / 2 ? 1 : 2] += static_cast<std::int16_t>((1 << WEIGHT_BITS) - sum);
      for (int c = 0; c < 4; ++c) {
        across_even[p][2 * c] = across[p][0];
        across_even[p][2 * c + 1] = across[p][2];
        across_odd[p][2 * c] = across[p][1];
        across_odd[p][2 * c + 1] = across[p][3];
      }
      for (int j = 0; j < 4; ++j) down[p][j] = Float4{} + w[j] / UNIT;
    }
  }
};

const FixedWeights& fixed_weights() {
  static const FixedWeights weights;
  return weights;
}

bool is_opaque(const RgbaImage& image) {
  std::uint8_t all = 255;
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) all &= image.pixels[i];
  return all == 255;
}

// One plane of coverage (the ink of text and tables): the alpha channel alone.
class CoverageSource {
 public:
  explicit CoverageSource(const GreyImage& image) : image_(image) {}

  void sample(double source_x, double source_y, std::uint8_t* out) const {
    // Where the taps are is known before their weights, which empty taps never need.
    const int left = floor_to_int(source_x - 0.5) - 1;
    const int top = floor_to_int(source_y - 0.5) - 1;
    const bool inside = left >= 0 && top >= 0 && left + 4 <= image_.width && top + 4 <= image_.height;
    if (inside) {
      const std::uint8_t* corner = image_.at(left, top);
      // Most of a text canvas is empty: sixteen zero taps give zero without any filtering.
      std::uint32_t any = 0;
      for (int j = 0; j < 4; ++j) {
        std::uint32_t four;
        std::memcpy(&four, corner + j * image_.stride(), sizeof four);
        any |= four;
      }
      if (any == 0) {
        *out = 0;
        return;
      }
    }
    const Taps4 taps = taps_at(source_x, source_y);
    Float4 rows;
    if (inside) {
      const std::uint8_t* corner = image_.at(taps.x, taps.y);
      Float4 sums[4];
      for (int j = 0; j < 4; ++j, corner += image_.stride()) sums[j] = taps.across * widen(corner);
      // Transposed adds: lane j of the result is the horizontal sum of row j.
      rows = Float4{sums[0][0], sums[1][0], sums[2][0], sums[3][0]} +
             Float4{sums[0][1], sums[1][1], sums[2][1], sums[3][1]} +
             Float4{sums[0][2], sums[1][2], sums[2][2], sums[3][2]} +
             Float4{sums[0][3], sums[1][3], sums[2][3], sums[3][3]};
    } else {
      for (int j = 0; j < 4; ++j) {
        const std::uint8_t* row = image_.row(std::clamp(taps.y + j, 0, image_.height - 1));
        float across = 0.0F;
        for (int i = 0; i < 4; ++i) across += taps.across[i] * row[std::clamp(taps.x + i, 0, image_.width - 1)];
        rows[j] = across;
      }
    }
    const Float4 weighted = rows * taps.down;
    *out = rounded_byte((weighted[0] + weighted[1]) + (weighted[2] + weighted[3]));
  }

 private:
  const GreyImage& image_;
};

// Below this many destination pixels a turn is over before helper threads could join in.
constexpr std::int64_t SPREAD_FROM_PIXELS = 1 << 16;

void check_canvas_fits_int(const Turn& turn) {
  if (turn.width > std::numeric_limits<int>::max() || turn.height > std::numeric_limits<int>::max()) {
    throw std::length_error("turned image too large to allocate");
  }
}

// Left unset: every turn writes each destination pixel, sampled or filled.
template <int Channels>
Image<Channels> turned_canvas(const Turn& turn) {
  check_canvas_fits_int(turn);
  return Image<Channels>(static_cast<int>(turn.width), static_cast<int>(turn.height), UNSET);
}

// Every destination pixel samples the source at its centre's map value; one whose source
// point lies outside the source keeps `fill`.
template <int Channels, typename Source>
void turn_into(Image<Channels>& result, const Turn& turn, int source_width, int source_height, const std::uint8_t* fill,
               const Source& source, RowWorkers* workers) {
  const Affine& map = turn.map;
  const double w = source_width;
  const double h = source_height;
  const std::int64_t pixels = std::int64_t{result.width} * result.height;
  for_rows(pixels >= SPREAD_FROM_PIXELS ? workers : nullptr, result.height, [&](int first, int last) {
    for (int y = first; y < last; ++y) {
      std::uint8_t* out = result.row(y);
      const double centre_y = y + 0.5;
      for (int x = 0; x < result.width; ++x, out += Channels) {
        const double centre_x = x + 0.5;
        const double source_x = map.x_of(centre_x, centre_y);
        const double source_y = map.y_of(centre_x, centre_y);
        if (!(source_x >= 0 && source_x < w && source_y >= 0 && source_y < h)) {
          std::copy_n(fill, Channels, out);
          continue;
        }
        source.sample(source_x, source_y, out);
      }
    }
  });
}

// Samples of an opaque picture along one destination row, in fixed point with
// PLACEMENT_BITS of fraction below the pixel and FINE_BITS more below that: stepping
// from pixel to pixel is one exact integer add, and every sample point is placed to the
// nearest placement. The neighbourhood starts half a pixel left of the sample point
// because samples sit at pixel centres.
constexpr int FINE_BITS = 24;

struct FixedLine {
  std::int64_t start;
  std::int64_t step;

  FixedLine(double first, double per_pixel)
      : start(std::llround(((first - 0.5) * PLACEMENTS + 0.5) * (1LL << FINE_BITS))),
        step(std::llround(per_pixel * PLACEMENTS * (1LL << FINE_BITS))) {}

  std::int64_t at(int x) const { return start + step * x; }
  static int placed(std::int64_t fine) { return static_cast<int>(fine >> FINE_BITS); }

  // How many pixels from x on keep placed() within [low, high), given that x does.
  std::int64_t run_within(int x, int low, int high) const {
    const std::int64_t value = at(x);
    if (step > 0) {
      const std::int64_t limit = std::int64_t{high} << FINE_BITS;
      return (limit - value + step - 1) / step;
    }
    if (step < 0) {
      const std::int64_t limit = std::int64_t{low} << FINE_BITS;
      return (value - limit) / -step + 1;
    }
    return std::numeric_limits<std::int64_t>::max();
  }
};

// Weighted sum of the 4 x 4 taps whose rows start at rows[0..3] (four pixels each), for
// the placements pu across and pv down; written as straight RGBA with full alpha.
inline void blend_opaque(const std::uint8_t* const rows[4], int pu, int pv, const FixedWeights& weights,
                         std::uint8_t* out) {
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  const __m128i even_weights = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.across_even[pu]));
  const __m128i odd_weights = _mm_load_si128(reinterpret_cast<const __m128i*>(weights.across_odd[pu]));
  Float4 sum{};
  for (int j = 0; j < 4; ++j) {
    const __m128i pixels = _mm_loadu_si128(reinterpret_cast<const __m128i*>(rows[j]));
    const __m128i first_two = _mm_unpacklo_epi8(pixels, zero);
    const __m128i last_two = _mm_unpackhi_epi8(pixels, zero);
    const __m128i even = _mm_unpacklo_epi16(first_two, last_two);  // p0 and p2, channel by channel
    const __m128i odd = _mm_unpackhi_epi16(first_two, last_two);   // p1 and p3
    const __m128i across = _mm_add_epi32(_mm_madd_epi16(even, even_weights), _mm_madd_epi16(odd, odd_weights));
    sum += reinterpret_cast<Float4>(_mm_cvtepi32_ps(across)) * weights.down[pv][j];
  }
  // Truncating after adding a half rounds; saturation in the packs clamps to 0..255.
  const __m128i whole = _mm_cvttps_epi32(reinterpret_cast<__m128>(sum + 0.5F));
  const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(whole, whole), zero);
  const std::uint32_t rgba = static_cast<std::uint32_t>(_mm_cvtsi128_si32(bytes)) | 0xFF000000U;
  std::memcpy(out, &rgba, sizeof rgba);
#else
  const std::int16_t* w = weights.across[pu];
  Float4 sum{};
  for (int j = 0; j < 4; ++j) {
    const std::uint8_t* p = rows[j];
    Int4 across{};
    for (int i = 0; i < 4; ++i) across += Int4{p[4 * i], p[4 * i + 1], p[4 * i + 2], p[4 * i + 3]} * w[i];
    sum += __builtin_convertvector(across, Float4) * weights.down[pv][j];
  }
  const Float4 rounded = (sum < 0.0F ? 0.0F : (sum > 255.0F ? 255.0F : sum)) + 0.5F;
  const Int4 bytes = __builtin_convertvector(rounded, Int4);
  out[0] = static_cast<std::uint8_t>(bytes[0]);
  out[1] = static_cast<std::uint8_t>(bytes[1]);
  out[2] = static_cast<std::uint8_t>(bytes[2]);
  out[3] = 255;
#endif
}

// The x in [0, n) where `holds` is true, for a test whose outcome changes at most once
// along x (a bound on a coordinate that is monotonic in x).
template <typename Test>
std::pair<int, int> where_true(int n, Test holds) {
  const bool first = holds(0);
  if (first == holds(n - 1)) return first ? std::pair{0, n} : std::pair{0, 0};
  int same = 0;  // holds(same) == first
  int other = n - 1;
  while (other - same > 1) {
    const int middle = same + (other - same) / 2;
    (holds(middle) == first ? same : other) = middle;
  }
  return first ? std::pair{0, other} : std::pair{other, n};
}

RgbaImage turn_bicubic(const RgbaImage& image, double degrees, RgbaPixel fill, RowWorkers* workers) {
  if (!image.pixels.empty() && is_opaque(image)) {
    const OpaqueTurn opaque(image.width, image.height, degrees);
    RgbaImage result(opaque.width(), opaque.height(), UNSET);
    // Whole rows, not tiles: tiles of 64 columns measured a third slower, the reads of
    // consecutive rows overlap enough in the cache as it is and the writes stay in order.
    const std::int64_t pixels = std::int64_t{result.width} * result.height;
    for_rows(pixels >= SPREAD_FROM_PIXELS ? workers : nullptr, result.height, [&](int first, int last) {
      for (int y = first; y < last; ++y) opaque.turn_row(image, y, 0, result.width, fill, result.row(y));
    });
    return result;
  }
  const Turn turn = plan_turn(image.width, image.height, degrees);
  RgbaImage result = turned_canvas<4>(turn);
  if (image.pixels.empty()) {
    // Nothing to sample: every destination point lies outside.
    for (std::size_t i = 0; i < result.pixels.size(); i += 4) {
      std::copy(fill.begin(), fill.end(), &result.pixels[i]);
    }
    return result;
  }
  const int border = PremultipliedSource::BORDER;
  if (static_cast<double>(image.width + 2 * border) * (image.height + 2 * border) * 4 * sizeof(float) >
      static_cast<double>(MAX_IMAGE_BYTES)) {
    throw std::length_error("image too large to turn");
  }
  turn_into(result, turn, image.width, image.height, fill.data(), PremultipliedSource(image), workers);
  return result;
}

template <typename TurnPixels, typename Image>
Image turned(const Image& image, double degrees, TurnPixels turn_pixels) {
  const double angle = reduced_angle(degrees);
  if (angle == 0.0) return image;
  if (angle == 180.0) return half_turn(image);
  if (angle == 90.0) return quarter_turn(image, true);
  if (angle == 270.0) return quarter_turn(image, false);
  return turn_pixels(angle);
}

}  // namespace

bool turn_samples(double degrees) { return std::isfinite(degrees) && !is_right_angle(reduced_angle(degrees)); }

std::int64_t turn_working_bytes(int width, int height, double degrees) {
  if (!turn_samples(degrees)) return 0;
  const int border = PremultipliedSource::BORDER;
  return (static_cast<std::int64_t>(width) + 2 * border) * (static_cast<std::int64_t>(height) + 2 * border) * 4 *
         static_cast<std::int64_t>(sizeof(float));
}

TurnedSize rotated_size(int width, int height, double degrees) {
  const double angle = reduced_angle(degrees);
  if (angle == 0.0 || angle == 180.0) return {width, height};
  if (angle == 90.0 || angle == 270.0) return {height, width};
  const Turn turn = plan_turn(width, height, angle);
  return {static_cast<std::int64_t>(turn.width), static_cast<std::int64_t>(turn.height)};
}

RgbaImage rotate_expand(const RgbaImage& image, double degrees, RgbaPixel fill, RowWorkers* workers) {
  return turned(image, degrees, [&](double angle) { return turn_bicubic(image, angle, fill, workers); });
}

GreyImage rotate_expand(const GreyImage& coverage, double degrees, RowWorkers* workers) {
  return turned(coverage, degrees, [&](double angle) {
    const Turn turn = plan_turn(coverage.width, coverage.height, angle);
    GreyImage result = turned_canvas<1>(turn);
    const std::uint8_t none = 0;
    if (coverage.pixels.empty()) {
      std::fill(result.pixels.begin(), result.pixels.end(), none);
      return result;
    }
    turn_into(result, turn, coverage.width, coverage.height, &none, CoverageSource(coverage), workers);
    return result;
  });
}

OpaqueTurn::OpaqueTurn(int source_width, int source_height, double degrees)
    : source_width_(source_width), source_height_(source_height) {
  const double angle = reduced_angle(degrees);
  if (is_right_angle(angle)) {
    throw std::invalid_argument("a right angle turns an image without sampling");
  }
  const Turn turn = plan_turn(source_width, source_height, angle);
  check_canvas_fits_int(turn);
  width_ = static_cast<int>(turn.width);
  height_ = static_cast<int>(turn.height);
  c_ = turn.map.c;
  s_ = turn.map.s;
  e_ = turn.map.e;
  f_ = turn.map.f;
}

std::vector<RowRun> OpaqueTurn::inside_runs() const {
  std::vector<RowRun> runs(static_cast<std::size_t>(height_));
  if (source_width_ < 1 || source_height_ < 1) return runs;
  const Affine map{c_, s_, e_, f_};
  const double w = source_width_;
  const double h = source_height_;
  for (int y = 0; y < height_; ++y) {
    const double centre_y = y + 0.5;
    // Each source coordinate is computed exactly as the turn computes it, and is monotonic
    // along a row, so each of the four bounds holds on one run of the row.
    RowRun& run = runs[static_cast<std::size_t>(y)];
    run = {0, width_};
    const auto narrow = [&](auto holds) {
      const auto [from, to] = where_true(width_, holds);
      run = {std::max(run.left, from), std::min(run.right, to)};
    };
    narrow([&](int x) { return map.x_of(x + 0.5, centre_y) >= 0; });
    narrow([&](int x) { return map.x_of(x + 0.5, centre_y) < w; });
    narrow([&](int x) { return map.y_of(x + 0.5, centre_y) >= 0; });
    narrow([&](int x) { return map.y_of(x + 0.5, centre_y) < h; });
    run.right = std::max(run.left, run.right);
  }
  return runs;
}

std::optional<PixelBox> box_around(const std::vector<RowRun>& runs) {
  std::optional<PixelBox> box;
  for (std::size_t y = 0; y < runs.size(); ++y) {
    const RowRun& run = runs[y];
    if (run.left == run.right) continue;
    const int row = static_cast<int>(y);
    box = box ? PixelBox{std::min(box->left, run.left), box->upper, std::max(box->right, run.right), row + 1}
              : PixelBox{run.left, row, run.right, row + 1};
  }
  return box;
}

// Along each destination row the run whose taps all lie inside the source is found from
// the fixed-point lines once and then filtered without any bounds checks; only the pixels
// near the source's outline are tested one by one.
void OpaqueTurn::turn_row(const RgbaImage& source, int y, int left, int right, RgbaPixel fill,
                          std::uint8_t* out_left) const {
  constexpr int CHANNELS = 4;
  const FixedWeights& weights = fixed_weights();
  const Affine map{c_, s_, e_, f_};
  const double w = source.width;
  const double h = source.height;
  // Taps start one pixel before the placed pixel and end two after it.
  const int low = 1;
  const int high_u = source.width - 2;
  const int high_v = source.height - 2;
  std::uint8_t* const out_row = out_left - CHANNELS * std::ptrdiff_t{left};
  const double centre_y = y + 0.5;
  const FixedLine u(map.x_of(0.5, centre_y), map.c);
  const FixedLine v(map.y_of(0.5, centre_y), -map.s);
  int x = left;
  while (x < right) {
    const int pu = FixedLine::placed(u.at(x));
    const int pv = FixedLine::placed(v.at(x));
    const int iu = pu >> PLACEMENT_BITS;
    const int iv = pv >> PLACEMENT_BITS;
    if (iu >= low && iu < high_u && iv >= low && iv < high_v) {
      const std::int64_t run =
          std::min({u.run_within(x, low << PLACEMENT_BITS, high_u << PLACEMENT_BITS),
                    v.run_within(x, low << PLACEMENT_BITS, high_v << PLACEMENT_BITS), std::int64_t{right - x}});
      const int end = x + static_cast<int>(run);
      for (; x < end; ++x) {
        const int qu = FixedLine::placed(u.at(x));
        const int qv = FixedLine::placed(v.at(x));
        const std::uint8_t* corner = source.at((qu >> PLACEMENT_BITS) - 1, (qv >> PLACEMENT_BITS) - 1);
        const std::uint8_t* const rows[4] = {corner, corner + source.stride(), corner + 2 * source.stride(),
                                             corner + 3 * source.stride()};
        blend_opaque(rows, qu & (PLACEMENTS - 1), qv & (PLACEMENTS - 1), weights, out_row + CHANNELS * std::size_t(x));
      }
      continue;
    }
    std::uint8_t* out = out_row + CHANNELS * std::size_t(x);
    const double source_x = map.x_of(x + 0.5, centre_y);
    const double source_y = map.y_of(x + 0.5, centre_y);
    if (!(source_x >= 0 && source_x < w && source_y >= 0 && source_y < h)) {
      std::copy(fill.begin(), fill.end(), out);
    } else {
      // Near the outline the source's edge pixels repeat outwards.
      std::uint8_t gathered[4][4 * CHANNELS];
      const std::uint8_t* rows[4];
      for (int j = 0; j < 4; ++j) {
        const std::uint8_t* row = source.row(std::clamp(iv - 1 + j, 0, source.height - 1));
        for (int i = 0; i < 4; ++i) {
          std::memcpy(gathered[j] + CHANNELS * i,
                      row + std::size_t{CHANNELS} * std::clamp(iu - 1 + i, 0, source.width - 1), CHANNELS);
        }
        rows[j] = gathered[j];
      }
      blend_opaque(rows, pu & (PLACEMENTS - 1), pv & (PLACEMENTS - 1), weights, out);
    }
    ++x;
  }
}

int OpaqueTurn::source_rows_read(int y, int left, int right) const {
  if (left >= right) return 0;
  // The source row is linear along the destination row, so its largest value lies at an
  // end. Taps reach two rows below the one under the sample point; one more row covers
  // the rounding of the sample point to its placement.
  const Affine map{c_, s_, e_, f_};
  const double centre_y = y + 0.5;
  const double lowest = std::max(map.y_of(left + 0.5, centre_y), map.y_of(right - 0.5, centre_y));
  const double rows = std::floor(lowest) + 4;
  return static_cast<int>(std::clamp(rows, 0.0, static_cast<double>(source_height_)));
}

}  // namespace labeld::raster
