/*
 * Tests floyd_steinberg, which turns a grey image into dots of 0 or 255 by passing each pixel's
 * rounding error on to neighbours not yet visited. The checks cover each neighbour's share, images
 * that are already black and white, average brightness over flat areas, the dot pattern, and empty
 * input.
 */
#include "raster/dither.hpp"

#include <cstdint>
#include <random>
#include <vector>

#include <gtest/gtest.h>

#include "test_images.hpp"

namespace labeld::raster {
namespace {

using testing_support::grey_from_rows;

struct DiffusionCase {
  const char* what;
  std::vector<std::vector<int>> grey;
  std::vector<std::vector<int>> expected;
};

// Each input puts one pixel's error on a neighbour whose value lies just where the
// published weight, and no other of the four, decides the neighbour's side.
TEST(FloydSteinberg, SendsEachShareToItsPublishedNeighbour) {
  // In the first case 64 goes black and sends 7/16 of 64, which is 28, to the right, so 100
  // becomes 128 and goes white. The 5/16 share of 96 is 30, lifting 100 to 130 but 90 only to 120.
  // In the last case a wrapped right share would land on the next row's first pixel.
  const std::vector<DiffusionCase> cases = {
      {"7/16 to the right turns 100 white", {{64, 100}}, {{0, 255}}},
      {"5/16 below turns 100 white", {{96}, {100}}, {{0}, {255}}},
      {"5/16 below leaves 90 black", {{96}, {90}}, {{0}, {0}}},
      {"3/16 below-left turns 112 white", {{0, 96}, {112, 0}}, {{0, 0}, {255, 0}}},
      {"right share of the last column is dropped, not wrapped", {{0, 96}, {100, 0}}, {{0, 0}, {0, 0}}},
  };
  for (const auto& c : cases) {
    const BitImage result = floyd_steinberg(grey_from_rows(c.grey));
    EXPECT_EQ(result.dots, grey_from_rows(c.expected)) << c.what;
  }
}

TEST(FloydSteinberg, LeavesPureBlackAndWhiteUnchanged) {
  GreyImage image(37, 23);
  std::mt19937 random(7);
  for (auto& pixel : image.pixels) pixel = (random() & 1) ? 255 : 0;
  EXPECT_EQ(floyd_steinberg(image).dots, image);
}

// Error diffusion keeps the average brightness of a flat area; 128 prints about half.
TEST(FloydSteinberg, FlatGreyKeepsItsAverageBrightness) {
  // Over 64 by 64 pixels, the share of white dots must stay within 0.01 of grey/255 at each level.
  for (const int grey : {1, 32, 128, 200, 254}) {
    const GreyImage image(64, 64, static_cast<std::uint8_t>(grey));
    const BitImage result = floyd_steinberg(image);
    int white = 0;
    for (const auto pixel : result.dots.pixels) {
      ASSERT_TRUE(pixel == 0 || pixel == 255);
      white += pixel == 255;
    }
    const double white_share = white / double(image.pixels.size());
    EXPECT_NEAR(white_share, grey / 255.0, 0.01) << "grey " << grey;
  }
}

TEST(FloydSteinberg, MidGreyIsADotPatternNotASolidArea) {
  const BitImage result = floyd_steinberg(GreyImage(16, 16, 128));
  // Row 0 is skipped, and each later row of 16 must hold between 6 and 10 black dots.
  for (int y = 1; y < 16; ++y) {
    int black_in_row = 0;
    for (int x = 0; x < 16; ++x) black_in_row += *result.dots.at(x, y) == 0;
    EXPECT_GE(black_in_row, 6) << "row " << y;
    EXPECT_LE(black_in_row, 10) << "row " << y;
  }
}

// A zero width or zero height must come back with the same dimensions.
TEST(FloydSteinberg, EmptyImageGivesEmptyImage) {
  EXPECT_EQ(floyd_steinberg(GreyImage(0, 5)).dots, GreyImage(0, 5));
  EXPECT_EQ(floyd_steinberg(GreyImage(5, 0)).dots, GreyImage(5, 0));
}

}  // namespace
}  // namespace labeld::raster
