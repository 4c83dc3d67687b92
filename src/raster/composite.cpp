#include "raster/composite.hpp"

#include <algorithm>
#include <cstddef>
#include <stdexcept>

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

template <int Channels, int MaskChannels>
void check_mask_size(const Image<Channels>& source, const Image<MaskChannels>& mask) {
  if (mask.width != source.width || mask.height != source.height) {
    throw std::invalid_argument("paste mask and source differ in size");
  }
}

}  // namespace

RgbaImage filled_rgba(int width, int height, RgbaPixel colour) {
  RgbaImage image(width, height);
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

void paste(RgbaImage& target, const RgbaImage& source, std::int64_t x, std::int64_t y,
           const RgbaImage& mask) {
  check_mask_size(source, mask);
  if (source.pixels.empty()) return;
  paste_with_mask(target, source, x, y, mask.pixels.data() + 3, mask.stride(), 4);
}

}  // namespace labeld::raster
