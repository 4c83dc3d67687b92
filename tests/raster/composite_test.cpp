/*
 * Tests paste, which blends a source image into a target at a signed offset through a mask the
 * size of the source, along with filled_rgba and the banded forms of composite_element and
 * composite_ink. Each blend is checked as target·(255−mask)+source·mask over 255, rounded to
 * nearest. This holds for grey masks and for the alpha of RGBA masks, and the target's own alpha
 * is blended too. Clipping is checked at every edge and at the int64 extremes. Work spread over
 * ThreadBands must equal the serial result.
 */
#include "raster/composite.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>

#include <gtest/gtest.h>

#include "test_images.hpp"
#include "thread_bands.hpp"

namespace labeld::raster {
namespace {

using testing_support::grey_from_rows;
using testing_support::pixel_at;
using testing_support::rgba_from_rows;

// Each case is a single pixel, so the result is target·(255−mask)+source·mask over 255, rounded to
// nearest. For 127 over 255 at mask 64 that is (255·191+127·64)/255 = 222.87, giving 223.
TEST(Paste, BlendsEachPixelByItsMaskRoundedToNearest) {
  struct Case {
    int target, source, mask, expected;
  };
  // clang-format off
  const Case cases[] = {
      {17, 200, 255, 200},  // full mask copies
      {17, 200, 0, 17},     // empty mask keeps
      {255, 0, 128, 127},
      {255, 127, 64, 223},  // half-transparent ink over white after the canvas step
      {0, 128, 128, 64},    // 64.25
      {0, 128, 1, 1},       // 0.502 rounds up
      {0, 127, 1, 0},       // 0.498 rounds down
      {255, 0, 254, 1},
  };
  // clang-format on
  for (const auto& c : cases) {
    GreyImage target(1, 1, static_cast<std::uint8_t>(c.target));
    paste(target, GreyImage(1, 1, static_cast<std::uint8_t>(c.source)), 0, 0,
          GreyImage(1, 1, static_cast<std::uint8_t>(c.mask)));
    EXPECT_EQ(target.pixels[0], c.expected) << "target " << c.target << " source " << c.source << " mask " << c.mask;
  }
}

// A 3 by 2 source lands on a 4 by 3 target. At (−1, −1) only source row 1, columns 1 and 2, fits,
// so 5 and 6 land at the top left. Offsets at the int64 limits must clip to nothing without
// overflowing.
TEST(Paste, ClipsTheSourceToTheTarget) {
  struct Case {
    std::int64_t x, y;
    std::vector<std::vector<int>> expected;
  };
  const Case cases[] = {
      {1, 1, {{0, 0, 0, 0}, {0, 1, 2, 3}, {0, 4, 5, 6}}},
      {-1, -1, {{5, 6, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {2, 2, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 1, 2}}},
      {-3, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {4, 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {0, -2, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {std::numeric_limits<std::int64_t>::max(), 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
      {std::numeric_limits<std::int64_t>::min(), 0, {{0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0, 0, 0}}},
  };
  const GreyImage source = grey_from_rows({{1, 2, 3}, {4, 5, 6}});
  for (const auto& c : cases) {
    GreyImage target(4, 3, 0);
    // A full mask the size of the source makes each covered pixel an exact copy, so only the
    // clipping is under test.
    paste(target, source, c.x, c.y, GreyImage(3, 2, 255));
    EXPECT_EQ(target, grey_from_rows(c.expected)) << "at " << c.x << ", " << c.y;
  }
}

TEST(Paste, RgbaMaskUsesItsAlphaAndBlendsTheTargetAlphaToo) {
  // Half-transparent black ink through its own alpha onto the transparent white canvas:
  // the colour lightens towards white and the alpha is squared.
  RgbaImage canvas = filled_rgba(3, 1, TRANSPARENT_WHITE);
  const RgbaImage ink = rgba_from_rows({{{0, 0, 0, 128}, {0, 0, 0, 255}, {9, 9, 9, 0}}});
  // The mask is the ink itself, so ink alpha 128 weighs both colour and alpha. Red becomes
  // 255·127/255 = 127, and alpha becomes 128·128/255 = 64.25, giving 64. Ink alpha 0 leaves the
  // canvas pixel untouched.
  paste(canvas, ink, 0, 0, ink);
  EXPECT_EQ(pixel_at(canvas, 0, 0), (RgbaPixel{127, 127, 127, 64}));
  EXPECT_EQ(pixel_at(canvas, 1, 0), (RgbaPixel{0, 0, 0, 255}));
  EXPECT_EQ(pixel_at(canvas, 2, 0), TRANSPARENT_WHITE);
}

// The single grey mask weighs every channel alike. Green is (255·127+100·128)/255 = 177.2, giving
// 177, and alpha is 255·128/255 = 128.
TEST(Paste, GreyMaskAppliesToEveryRgbaChannel) {
  RgbaImage target = filled_rgba(1, 1, {255, 255, 255, 0});
  paste(target, filled_rgba(1, 1, {0, 100, 200, 255}), 0, 0, GreyImage(1, 1, 128));
  EXPECT_EQ(pixel_at(target, 0, 0), (RgbaPixel{127, 177, 227, 128}));
}

// Both overloads must refuse a mask whose width or height differs from the source's.
TEST(Paste, RefusesAMaskOfAnotherSize) {
  GreyImage target(4, 4, 0);
  EXPECT_THROW(paste(target, GreyImage(2, 2, 9), 0, 0, GreyImage(2, 3, 255)), std::invalid_argument);
  RgbaImage rgba_target(4, 4);
  EXPECT_THROW(paste(rgba_target, RgbaImage(2, 2), 0, 0, RgbaImage(3, 2)), std::invalid_argument);
}

TEST(FilledRgba, SetsEveryPixelToTheColour) {
  const RgbaImage image = filled_rgba(3, 2, {1, 2, 3, 4});
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 3; ++x) EXPECT_EQ(pixel_at(image, x, y), (RgbaPixel{1, 2, 3, 4}));
  }
}

TEST(Composite, SpreadOverThreadsGivesTheSameLabelAtEveryPlacement) {
  // Random alpha covers the transparent, soft and opaque paths; the placements clip the
  // content on each side, where band rows and label rows differ.
  const GreyImage label = testing_support::random_image<1>(500, 400, 1);
  const RgbaImage content = testing_support::random_image<4>(400, 300, 2);
  const GreyImage coverage = testing_support::random_image<1>(400, 300, 3);
  testing_support::ThreadBands workers;
  struct Place {
    std::int64_t x, y;
  };
  // (50, 50) fits inside the 500 by 400 label, (−100, −60) clips the content's left and top, and
  // (200, 150) clips its right and bottom.
  for (const Place place : {Place{50, 50}, Place{-100, -60}, Place{200, 150}}) {
    GreyImage serial = label;
    GreyImage spread = label;
    composite_element(serial, content, place.x, place.y);
    composite_element(spread, content, place.x, place.y, &workers);
    composite_ink(serial, coverage, place.x, place.y);
    composite_ink(spread, coverage, place.x, place.y, &workers);
    EXPECT_EQ(spread, serial) << place.x << "," << place.y;
    // Without this check, a placement that touched nothing would make the serial and spread
    // results trivially equal.
    EXPECT_NE(serial, label) << place.x << "," << place.y;
  }
}

}  // namespace
}  // namespace labeld::raster
