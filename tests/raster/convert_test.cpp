/*
 * Tests luma, which turns RGBA into grey by weighting red, green and blue and ignoring alpha, and
 * content_box, which bounds the pixels whose alpha is above zero.
 */
#include "raster/convert.hpp"

#include <optional>

#include <gtest/gtest.h>

#include "test_images.hpp"

namespace labeld::raster {
namespace {

using testing_support::rgba_from_rows;

// The worked values imply weights of 0.299, 0.587 and 0.114. Blue 250 gives 28.5 and goes to the
// even 28, while 1, 1, 251 sums to 29.5 and goes to 30.
TEST(Luma, WeightsChannelsAndRoundsHalvesToEven) {
  struct Case {
    RgbaPixel colour;
    int grey;
  };
  // clang-format off
  const Case cases[] = {
      {{255, 0, 0, 255}, 76},    // 76.245
      {{0, 255, 0, 255}, 150},   // 149.685
      {{0, 0, 255, 255}, 29},    // 29.07
      {{0, 0, 250, 255}, 28},    // 28.5: even neighbour below
      {{1, 1, 251, 255}, 30},    // 29.5: even neighbour above
      {{0, 0, 0, 255}, 0},
      {{255, 255, 255, 255}, 255},
      {{127, 127, 127, 255}, 127},
      {{1, 1, 1, 255}, 1},
      {{10, 20, 30, 0}, 18},     // alpha ignored: 18.15
  };
  // clang-format on
  for (const auto& c : cases) {
    const GreyImage grey = luma(rgba_from_rows({{c.colour}}));
    EXPECT_EQ(grey.pixels[0], c.grey) << int(c.colour[0]) << "," << int(c.colour[1]) << "," << int(c.colour[2]);
  }
}

// Because the weights sum to one, a pixel with equal channels must map back to its own level, for
// all 256 levels.
TEST(Luma, KeepsEveryGreyLevel) {
  RgbaImage image(256, 1);
  for (int v = 0; v < 256; ++v) {
    for (int c = 0; c < 4; ++c) image.at(v, 0)[c] = static_cast<std::uint8_t>(v);
  }
  const GreyImage grey = luma(image);
  for (int v = 0; v < 256; ++v) EXPECT_EQ(grey.pixels[v], v);
}

// The box is left, upper, right, lower, with right and lower one past the last pixel, so the lone
// pixel at (2, 1) gives {2, 1, 3, 2}. With no visible pixel the result is nullopt.
TEST(ContentBox, SpansEveryPixelWithAlphaAboveZero) {
  constexpr RgbaPixel CLEAR{0, 0, 0, 0};
  constexpr RgbaPixel WHITE_CLEAR{255, 255, 255, 0};
  constexpr RgbaPixel FAINT{0, 0, 0, 1};
  struct Case {
    const char* what;
    std::vector<std::vector<RgbaPixel>> pixels;
    std::optional<PixelBox> box;
  };
  const std::vector<Case> cases = {
      {"all transparent, whatever the colour", {{CLEAR, WHITE_CLEAR}, {WHITE_CLEAR, CLEAR}}, std::nullopt},
      {"one pixel", {{CLEAR, CLEAR, CLEAR}, {CLEAR, CLEAR, FAINT}}, PixelBox{2, 1, 3, 2}},
      {"two corners", {{FAINT, CLEAR, CLEAR}, {CLEAR, CLEAR, FAINT}}, PixelBox{0, 0, 3, 2}},
      {"diagonal ends decide different edges",
       {{CLEAR, CLEAR, CLEAR, CLEAR},
        {CLEAR, CLEAR, FAINT, CLEAR},
        {CLEAR, FAINT, CLEAR, CLEAR},
        {CLEAR, CLEAR, CLEAR, CLEAR}},
       PixelBox{1, 1, 3, 3}},
  };
  for (const auto& c : cases) EXPECT_EQ(content_box(rgba_from_rows(c.pixels)), c.box) << c.what;
}

}  // namespace
}  // namespace labeld::raster
