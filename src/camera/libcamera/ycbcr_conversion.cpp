#include "camera/libcamera/ycbcr_conversion.hpp"

#include <algorithm>
#include <cmath>

namespace labeld::camera {
namespace {

constexpr double ONE = 65536.0;

int fixed(double value) { return static_cast<int>(std::lround(value * ONE)); }

std::uint8_t clamp_byte(int fixed_value) { return static_cast<std::uint8_t>(std::clamp(fixed_value >> 16, 0, 255)); }

// One pixel from its luma and the chroma it shares with its neighbours, both already scaled.
inline void store(std::uint8_t* out, int luma, int red_chroma, int green_chroma, int blue_chroma) {
  out[0] = clamp_byte(luma + red_chroma);
  out[1] = clamp_byte(luma - green_chroma);
  out[2] = clamp_byte(luma + blue_chroma);
  out[3] = 0xFF;
}

// Two neighbouring pixels of a line, which share one Cb, Cr.
// `m` by value: the stores of bytes could alias a referenced matrix and force a reload per pixel.
inline void store_pair(std::uint8_t* out, int y0, int y1, int cb, int cr, const YcbcrMatrix m) {
  const int u = cb - 128;
  const int v = cr - 128;
  const int red = m.v_to_r * v;
  const int green = m.u_to_g * u + m.v_to_g * v;
  const int blue = m.u_to_b * u;
  // Half a unit, so that the shift rounds.
  const int luma0 = (y0 - m.y_offset) * m.y_scale + (1 << 15);
  const int luma1 = (y1 - m.y_offset) * m.y_scale + (1 << 15);
  store(out, luma0, red, green, blue);
  store(out + 4, luma1, red, green, blue);
}

// Both 4:2:0 layouts: each chroma line serves two luma lines, and the Cb, Cr of one pixel pair
// lie CHROMA_STEP bytes on from the last (interleaved in NV12, planes of their own in YUV420).
// The step is a constant so that the per-pixel loop stays as tight as a hand-written one.
template <std::size_t CHROMA_STEP>
void ycbcr420_to_rgbx(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* cb, const std::uint8_t* cr,
                      std::size_t chroma_stride, unsigned width, unsigned height, const YcbcrMatrix& matrix,
                      std::uint8_t* rgbx, std::size_t rgbx_stride) {
  const YcbcrMatrix m = matrix;
  for (unsigned row = 0; row < height; ++row) {
    const std::uint8_t* y = luma + row * luma_stride;
    const std::uint8_t* u = cb + (row / 2) * chroma_stride;
    const std::uint8_t* v = cr + (row / 2) * chroma_stride;
    std::uint8_t* out = rgbx + row * rgbx_stride;
    for (unsigned x = 0; x < width; x += 2, y += 2, u += CHROMA_STEP, v += CHROMA_STEP, out += 8) {
      store_pair(out, y[0], y[1], *u, *v, m);
    }
  }
}

}  // namespace

YcbcrMatrix ycbcr_matrix(YcbcrEncoding encoding, bool full_range) {
  // The luma weights of red and blue of each standard (BT.601, BT.709, BT.2020).
  double kr = 0.299;
  double kb = 0.114;
  if (encoding == YcbcrEncoding::Rec709) {
    kr = 0.2126;
    kb = 0.0722;
  } else if (encoding == YcbcrEncoding::Rec2020) {
    kr = 0.2627;
    kb = 0.0593;
  }
  const double kg = 1.0 - kr - kb;
  // Limited range puts 219 steps between black and white and 224 across each chroma axis.
  const double luma_scale = full_range ? 1.0 : 255.0 / 219.0;
  const double chroma_scale = full_range ? 1.0 : 255.0 / 224.0;
  return YcbcrMatrix{
      full_range ? 0 : 16,
      fixed(luma_scale),
      fixed(2.0 * (1.0 - kr) * chroma_scale),
      fixed(2.0 * kb * (1.0 - kb) / kg * chroma_scale),
      fixed(2.0 * kr * (1.0 - kr) / kg * chroma_scale),
      fixed(2.0 * (1.0 - kb) * chroma_scale),
  };
}

void yuyv_to_rgbx(const std::uint8_t* yuyv, std::size_t stride, unsigned width, unsigned height,
                  const YcbcrMatrix& matrix, std::uint8_t* rgbx, std::size_t rgbx_stride) {
  const YcbcrMatrix m = matrix;
  for (unsigned row = 0; row < height; ++row) {
    const std::uint8_t* in = yuyv + row * stride;
    std::uint8_t* out = rgbx + row * rgbx_stride;
    for (unsigned x = 0; x < width; x += 2, in += 4, out += 8) {
      store_pair(out, in[0], in[2], in[1], in[3], m);
    }
  }
}

void nv12_to_rgbx(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* chroma,
                  std::size_t chroma_stride, unsigned width, unsigned height, const YcbcrMatrix& matrix,
                  std::uint8_t* rgbx, std::size_t rgbx_stride) {
  ycbcr420_to_rgbx<2>(luma, luma_stride, chroma, chroma + 1, chroma_stride, width, height, matrix, rgbx, rgbx_stride);
}

void yuv420_to_rgbx(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* cb, const std::uint8_t* cr,
                    std::size_t chroma_stride, unsigned width, unsigned height, const YcbcrMatrix& matrix,
                    std::uint8_t* rgbx, std::size_t rgbx_stride) {
  ycbcr420_to_rgbx<1>(luma, luma_stride, cb, cr, chroma_stride, width, height, matrix, rgbx, rgbx_stride);
}

}  // namespace labeld::camera
