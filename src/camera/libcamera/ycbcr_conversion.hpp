#pragma once
// YCbCr frames to R, G, B, X pictures.

#include <cstddef>
#include <cstdint>

namespace labeld::camera {

enum class YcbcrEncoding { Rec601, Rec709, Rec2020 };

// The conversion of one encoding and range in 16.16 fixed point: R = Y' + v_to_r * Cr, and so on.
struct YcbcrMatrix {
  int y_offset;
  int y_scale;
  int v_to_r;
  int u_to_g;
  int v_to_g;
  int u_to_b;
};

// `full_range`: samples span 0-255, as in JPEG; otherwise Y spans 16-235 and Cb, Cr 16-240.
YcbcrMatrix ycbcr_matrix(YcbcrEncoding encoding, bool full_range);

// Each converts `width` x `height` pixels (both even) to R, G, B, X lines `rgbx_stride` apart.
// The sources point at the top left pixel, which lies on an even column and, for 4:2:0, an even
// line.
void yuyv_to_rgbx(const std::uint8_t* yuyv, std::size_t stride, unsigned width, unsigned height,
                  const YcbcrMatrix& matrix, std::uint8_t* rgbx, std::size_t rgbx_stride);

// NV12: a luma plane and one plane of Cb, Cr pairs at half the resolution.
void nv12_to_rgbx(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* chroma,
                  std::size_t chroma_stride, unsigned width, unsigned height, const YcbcrMatrix& matrix,
                  std::uint8_t* rgbx, std::size_t rgbx_stride);

// YUV420: a luma plane, then Cb and Cr planes at half the resolution.
void yuv420_to_rgbx(const std::uint8_t* luma, std::size_t luma_stride, const std::uint8_t* cb, const std::uint8_t* cr,
                    std::size_t chroma_stride, unsigned width, unsigned height, const YcbcrMatrix& matrix,
                    std::uint8_t* rgbx, std::size_t rgbx_stride);

}  // namespace labeld::camera
