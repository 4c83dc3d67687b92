/*
 * Tests crop on grey and RGBA images, both copied from and moved in, and check_pixel_limits, which
 * writes a warning to standard error above one pixel count and throws above twice that count. Crop
 * copies the pixels inside a box into a new image and refuses boxes outside the image. For a box
 * above the warning count it warns but still cuts.
 */
#include "raster/crop.hpp"

#include <stdexcept>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "test_images.hpp"

namespace labeld::raster {
namespace {

using testing_support::grey_from_rows;

TEST(Crop, CopiesThePixelsInsideTheBox) {
  const GreyImage image = grey_from_rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  struct Case {
    PixelBox box;
    std::vector<std::vector<int>> expected;
  };
  const Case cases[] = {
      {{0, 0, 4, 3}, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}}},
      {{1, 1, 3, 3}, {{6, 7}, {10, 11}}},
      {{3, 0, 4, 3}, {{4}, {8}, {12}}},
      {{0, 2, 4, 3}, {{9, 10, 11, 12}}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(crop(image, c.box), grey_from_rows(c.expected))
        << c.box.left << "," << c.box.upper << "," << c.box.right << "," << c.box.lower;
  }
}

TEST(Crop, KeepsEveryRgbaChannel) {
  const RgbaImage image = testing_support::rgba_from_rows({{{1, 2, 3, 4}, {5, 6, 7, 8}}});
  EXPECT_EQ(crop(image, {1, 0, 2, 1}), testing_support::rgba_from_rows({{{5, 6, 7, 8}}}));
}

TEST(Crop, RefusesABoxReachingOutsideTheImage) {
  const GreyImage image(4, 3, 0);
  // A box that starts left of zero, ends past the width or height, or has right before left must
  // throw out_of_range.
  for (const PixelBox box : {PixelBox{-1, 0, 2, 2}, PixelBox{0, 0, 5, 3}, PixelBox{0, 1, 4, 4}, PixelBox{2, 0, 1, 3}}) {
    EXPECT_THROW(crop(image, box), std::out_of_range);
  }
}

// Moving the image in must reuse its pixel buffer, so crop shifts rows within that storage. The
// result must still match a crop of an untouched copy, including the zero-width box {2, 1, 2, 3}.
TEST(Crop, TakingTheImageCutsTheSameBoxesWithinItsOwnBuffer) {
  // Boxes whose rows overlap where they were and where they go, and boxes that keep rows
  // in place.
  const GreyImage image = grey_from_rows({{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}});
  for (const PixelBox box : {PixelBox{0, 0, 4, 3}, PixelBox{1, 1, 3, 3}, PixelBox{0, 1, 4, 3}, PixelBox{0, 0, 3, 2},
                             PixelBox{3, 0, 4, 3}, PixelBox{2, 1, 2, 3}}) {
    GreyImage taken = image;
    const std::uint8_t* const buffer = taken.pixels.data();
    const GreyImage cut = crop(std::move(taken), box);
    EXPECT_EQ(cut, crop(image, box)) << box.left << "," << box.upper << "," << box.right << "," << box.lower;
    EXPECT_EQ(cut.pixels.data(), buffer);
  }
  EXPECT_EQ(crop(RgbaImage(testing_support::rgba_from_rows({{{1, 2, 3, 4}, {5, 6, 7, 8}}})), {1, 0, 2, 1}),
            testing_support::rgba_from_rows({{{5, 6, 7, 8}}}));
  // A moved-in image is still checked against its bounds: a box four rows tall does not fit in
  // three rows.
  EXPECT_THROW(crop(GreyImage(image), {0, 0, 4, 4}), std::out_of_range);
}

TEST(PixelLimits, WarnOnStandardErrorAboveTheFirstAndRefuseAboveTwice) {
  struct Case {
    std::int64_t pixels;
    std::string warning;
  };
  // 89478485 pixels is the last count without a warning. Counts up to twice that, 178956970, warn
  // but do not throw.
  const Case cases[] = {
      {89478485, ""},
      {89478486,
       "Image size (89478486 pixels) exceeds limit of 89478485 pixels, could be decompression "
       "bomb DOS attack.\n"},
      {178956970,
       "Image size (178956970 pixels) exceeds limit of 89478485 pixels, could be decompression "
       "bomb DOS attack.\n"},
  };
  for (const auto& c : cases) {
    ::testing::internal::CaptureStderr();
    check_pixel_limits(c.pixels);
    EXPECT_EQ(::testing::internal::GetCapturedStderr(), c.warning) << c.pixels;
  }
  // One pixel past twice the warning count throws runtime_error, with a message naming that limit.
  try {
    check_pixel_limits(178956971);
    FAIL() << "no failure above the refusal limit";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(),
                 "Image size (178956971 pixels) exceeds limit of 178956970 pixels, could be "
                 "decompression bomb DOS attack.");
  }
}

// 9460 by 9459 is 89482140 pixels, above the warning count but below the refusal count, so crop
// warns yet returns the whole image.
TEST(PixelLimits, CropOfALargeBoxWarnsAndStillCuts) {
  const GreyImage image(9460, 9459, 7);
  ::testing::internal::CaptureStderr();
  const GreyImage cut = crop(image, {0, 0, 9460, 9459});
  EXPECT_NE(::testing::internal::GetCapturedStderr().find("(89482140 pixels)"), std::string::npos);
  EXPECT_EQ(cut, image);
}

}  // namespace
}  // namespace labeld::raster
