#include "raster/composite.hpp"

#include <algorithm>
#include <cstddef>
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

template <int Channels>
void paste_with_mask(Image<Channels>& target, const Image<Channels>& source, std::int64_t x, std::int64_t y,
                     const std::uint8_t* mask, std::size_t mask_stride, std::size_t mask_step) {
  // Checked before any sum, so offsets near the int64 limits cannot overflow.
  if (x >= target.width || y >= target.height) return;
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t upper = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + source.width, target.width);
  const std::int64_t lower = std::min<std::int64_t>(y + source.height, target.height);
  if (left >= right || upper >= lower) return;

  const auto columns = static_cast<int>(right - left);
  const auto source_left = static_cast<int>(left - x);
  for (auto target_y = static_cast<int>(upper); target_y < lower; ++target_y) {
    const auto source_y = static_cast<int>(target_y - y);
    std::uint8_t* out = target.at(static_cast<int>(left), target_y);
    const std::uint8_t* in = source.at(source_left, source_y);
    const std::uint8_t* m = mask + static_cast<std::size_t>(source_y) * mask_stride +
                            static_cast<std::size_t>(source_left) * mask_step;
    for (int i = 0; i < columns; ++i, out += Channels, in += Channels, m += mask_step) {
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
void for_overlap(Image<TargetChannels>& target, const Image<SourceChannels>& source, std::int64_t x,
                 std::int64_t y, RowWorkers* workers, Visit visit) {
  if (x >= target.width || y >= target.height) return;
  const std::int64_t left = std::max<std::int64_t>(x, 0);
  const std::int64_t upper = std::max<std::int64_t>(y, 0);
  const std::int64_t right = std::min<std::int64_t>(x + source.width, target.width);
  const std::int64_t lower = std::min<std::int64_t>(y + source.height, target.height);
  if (left >= right || upper >= lower) return;
  const auto columns = static_cast<int>(right - left);
  const auto source_left = static_cast<int>(left - x);
  const auto rows = static_cast<int>(lower - upper);
  const bool worth_spreading = std::int64_t{columns} * rows >= SPREAD_FROM_PIXELS;
  for_rows(worth_spreading ? workers : nullptr, rows, [&](int first, int last) {
    for (auto target_y = static_cast<int>(upper) + first; target_y < upper + last; ++target_y) {
      visit(target.at(static_cast<int>(left), target_y),
            source.at(source_left, static_cast<int>(target_y - y)), columns);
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

void paste(GreyImage& target, const GreyImage& source, std::int64_t x, std::int64_t y,
           const GreyImage& mask) {
  check_mask_size(source, mask);
  paste_with_mask(target, source, x, y, mask.pixels.data(), mask.stride(), 1);
}

void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y,
           const GreyImage& mask) {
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
      const std::uint8_t canvas[4] = {blend(255, in[0], a), blend(255, in[1], a), blend(255, in[2], a),
                                      blend(0, a, a)};
      const unsigned mask = canvas[3];
      if (mask == 0) continue;
      *out = blend(*out, luma_of(canvas), mask);
    }
  });
}

void composite_ink(GreyImage& label, const GreyImage& coverage, std::int64_t x, std::int64_t y,
                   RowWorkers* workers) {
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

void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y,
           const RgbaImage& mask) {
  check_mask_size(source, mask);
  if (source.pixels.empty()) return;
  paste_with_mask(target, source, x, y, mask.pixels.data() + 3, mask.stride(), 4);
}

}  // namespace labeld::raster
