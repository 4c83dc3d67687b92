#pragma once
// RGBA filtering on premultiplied colour, shared by the resampling kernels. A pixel is
// carried as four floats (R a, G a, B a, 255 a): exact products of 8-bit values, so a
// pixel with alpha 0 is exactly zero and cannot tint its neighbours.
// The four floats travel in one SIMD register (SSE on x86-64, NEON on the board) through
// the vector extensions that GCC and Clang share.

#include <cstdint>
#include <cstring>

namespace labeld::raster {

using Float4 = float __attribute__((vector_size(16)));
using Int4 = int __attribute__((vector_size(16)));

inline Float4 load4(const float* p) {
  Float4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void store4(float* p, Float4 v) { std::memcpy(p, &v, sizeof v); }

inline Float4 premultiply(const std::uint8_t* rgba) {
  const float alpha = rgba[3];
  return Float4{static_cast<float>(rgba[0]), static_cast<float>(rgba[1]), static_cast<float>(rgba[2]), 255.0F} * alpha;
}

// Back to straight 8-bit RGBA, rounded. Filters with negative lobes overshoot near sharp
// edges, so alpha is held to 0..255 and colour to at most full strength. A pixel whose
// alpha rounds to 0 comes out (0, 0, 0, 0).
inline void unpremultiply(Float4 sum, std::uint8_t* out) {
  constexpr float FULL = 255.0F * 255.0F;
  const float coverage = sum[3] < 0.0F ? 0.0F : (sum[3] > FULL ? FULL : sum[3]);
  if (coverage < 127.5F) {
    out[0] = out[1] = out[2] = out[3] = 0;
    return;
  }
  const float scale = 255.0F / coverage;
  Float4 straight = sum * Float4{scale, scale, scale, 0.0F} + Float4{0.5F, 0.5F, 0.5F, coverage / 255.0F + 0.5F};
  straight = straight < 0.5F ? 0.5F : straight;
  straight = straight > 255.5F ? 255.0F : straight;
  const Int4 bytes = __builtin_convertvector(straight, Int4);
  out[0] = static_cast<std::uint8_t>(bytes[0]);
  out[1] = static_cast<std::uint8_t>(bytes[1]);
  out[2] = static_cast<std::uint8_t>(bytes[2]);
  out[3] = static_cast<std::uint8_t>(bytes[3]);
}

}  // namespace labeld::raster
