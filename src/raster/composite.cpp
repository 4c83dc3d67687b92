#include "raster/composite.hpp"

#include <algorithm>
#include <cstddef>
#include <optional>
#include <stdexcept>

#include "raster/convert.hpp"

namespace labeld::raster {

namespace {

// round(n / 255) for n = t x (255 - m) + s x m. Exact halves cannot occur: n / 255 would
// need 2n = 255 x odd, but 2n is even and 255 x odd is odd. So adding 127 before the
// integer division rounds to nearest without a tie rule.
inline std::uint8_t blend(unsigned target, unsigned source, unsigned mask) {
  return static_cast<std::uint8_t>((target * (255 - mask) + source * mask + 127) / 255);
}

// The part of a source placed at (x, y) that falls on the target: where it starts on each,
// and its size. Nothing when they do not meet.
struct Overlap {
  int target_left;
  int target_upper;
  int source_left;
  int source_upper;
  int columns;
  int rows;
};

std::optional<Overlap> overlap_of(int target_width, int target_height, int source_width, int source_height,
                                  std::int64_t x, std::int64_t y) {
  // Checked before any sum, so offsets near the int64 limits cannot overflow.
  if (x >= target_width || y >= target_height) return std::nullopt;
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t upper = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + source_width, target_width);
  const std::int64_t lower = std::min<std::int64_t>(y + source_height, target_height);
  if (left >= right || upper >= lower) return std::nullopt;
  return Overlap{static_cast<int>(left),      static_cast<int>(upper),        static_cast<int>(left - x),
                 static_cast<int>(upper - y), static_cast<int>(right - left), static_cast<int>(lower - upper)};
}

template <int Channels>
void paste_with_mask(Image<Channels>& target, const Image<Channels>& source, std::int64_t x, std::int64_t y,
                     const std::uint8_t* mask, std::size_t mask_stride, std::size_t mask_step) {
  const auto overlap = overlap_of(target.width, target.height, source.width, source.height, x, y);
  if (!overlap) return;
  for (int row = 0; row < overlap->rows; ++row) {
    const int source_y = overlap->source_upper + row;
    std::uint8_t* out = target.at(overlap->target_left, overlap->target_upper + row);
    const std::uint8_t* in = source.at(overlap->source_left, source_y);
    const std::uint8_t* m = mask + static_cast<std::size_t>(source_y) * mask_stride +
                            static_cast<std::size_t>(overlap->source_left) * mask_step;
    for (int i = 0; i < overlap->columns; ++i, out += Channels, in += Channels, m += mask_step) {
      const unsigned weight = *m;
      if (weight == 0) continue;
      if (weight == 255) {
        std::copy_n(in, Channels, out);
        continue;
      }
      for (int c = 0; c < Channels; ++c) out[c] = blend(out[c], in[c], weight);
    }
  }
}

// Below this many overlapping pixels a pass is over before helper threads could join in.
constexpr std::int64_t SPREAD_FROM_PIXELS = std::int64_t{1} << 16;

// Visits the pixels of a source placed at (x, y) that fall on the target, a row at a time:
// visit(target row, source row, columns). Rows are independent, so they may be spread.
template <int TargetChannels, int SourceChannels, typename Visit>
void for_overlap(Image<TargetChannels>& target, const Image<SourceChannels>& source, std::int64_t x, std::int64_t y,
                 RowWorkers* workers, Visit visit) {
  const auto overlap = overlap_of(target.width, target.height, source.width, source.height, x, y);
  if (!overlap) return;
  const bool worth_spreading = std::int64_t{overlap->columns} * overlap->rows >= SPREAD_FROM_PIXELS;
  for_rows(worth_spreading ? workers : nullptr, overlap->rows, [&](int first, int last) {
    for (int row = first; row < last; ++row) {
      visit(target.at(overlap->target_left, overlap->target_upper + row),
            source.at(overlap->source_left, overlap->source_upper + row), overlap->columns);
    }
  });
}

template <int Channels, int MaskChannels>
void check_mask_size(const Image<Channels>& source, const Image<MaskChannels>& mask) {
  if (mask.width != source.width || mask.height != source.height) {
    throw std::invalid_argument("paste mask and source differ in size");
  }
}

}  // namespace

RgbaImage filled_rgba(int width, int height, RgbaPixel colour) {
  RgbaImage image(width, height, UNSET);
  for (std::size_t i = 0; i < image.pixels.size(); i += 4) {
    std::copy(colour.begin(), colour.end(), image.pixels.begin() + static_cast<std::ptrdiff_t>(i));
  }
  return image;
}

void paste(GreyImage& target, const GreyImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask) {
  check_mask_size(source, mask);
  paste_with_mask(target, source, x, y, mask.pixels.data(), mask.stride(), 1);
}

void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const GreyImage& mask) {
  check_mask_size(source, mask);
  paste_with_mask(target, source, x, y, mask.pixels.data(), mask.stride(), 1);
}

void composite_element(GreyImage& label, const RgbaImage& content, std::int64_t x, std::int64_t y,
                       RowWorkers* workers) {
  for_overlap(label, content, x, y, workers, [](std::uint8_t* out, const std::uint8_t* in, int columns) {
    for (int i = 0; i < columns; ++i, ++out, in += 4) {
      const unsigned a = in[3];
      if (a == 0) continue;
      if (a == 255) {
        // Opaque content is copied onto the canvas and from there onto the label.
        *out = luma_of(in);
        continue;
      }
      // On the white canvas: each channel mixed toward white by the content's alpha, and
      // the alpha pasted through itself.
      const std::uint8_t canvas[4] = {blend(255, in[0], a), blend(255, in[1], a), blend(255, in[2], a), blend(0, a, a)};
      const unsigned mask = canvas[3];
      if (mask == 0) continue;
      *out = blend(*out, luma_of(canvas), mask);
    }
  });
}

void composite_ink(GreyImage& label, const GreyImage& coverage, std::int64_t x, std::int64_t y, RowWorkers* workers) {
  for_overlap(label, coverage, x, y, workers, [](std::uint8_t* out, const std::uint8_t* in, int columns) {
    for (int i = 0; i < columns; ++i, ++out, ++in) {
      const unsigned a = *in;
      if (a == 0) continue;
      // Black over white by a is 255 - a exactly, and grey stays grey under luma.
      const unsigned mask = blend(0, a, a);
      if (mask == 0) continue;
      *out = blend(*out, 255 - a, mask);
    }
  });
}

void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y, const RgbaImage& mask) {
  check_mask_size(source, mask);
  if (source.pixels.empty()) return;
  paste_with_mask(target, source, x, y, mask.pixels.data() + 3, mask.stride(), 4);
}

}  // namespace labeld::raster
