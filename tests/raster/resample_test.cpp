#include "raster/resample.hpp"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <random>
#include <stdexcept>

#include <gtest/gtest.h>

#include "test_images.hpp"
#include "thread_bands.hpp"

namespace labeld::raster {
namespace {

using testing_support::largest_sample_difference;
using testing_support::opaque_noise;
using testing_support::pixel_at;
using testing_support::rgba_from_rows;

struct SizeChange {
  int from_width, from_height, to_width, to_height;
};

class FlatImage : public ::testing::TestWithParam<SizeChange> {};

// Normalised weights reproduce a constant, at the edges too; premultiplying and dividing
// back gives the same colour for a partly transparent one.
TEST_P(FlatImage, StaysFlat) {
  const SizeChange size = GetParam();
  const RgbaPixel colour{200, 100, 7, 180};
  RgbaImage rgba(size.from_width, size.from_height);
  GreyImage grey(size.from_width, size.from_height, 93);
  for (std::size_t i = 0; i < rgba.pixels.size(); ++i) rgba.pixels[i] = colour[i % 4];

  const RgbaImage rgba_result = resize_lanczos(rgba, size.to_width, size.to_height);
  const GreyImage grey_result = resize_lanczos(grey, size.to_width, size.to_height);
  ASSERT_EQ(rgba_result.width, size.to_width);
  ASSERT_EQ(rgba_result.height, size.to_height);
  for (int y = 0; y < size.to_height; ++y) {
    for (int x = 0; x < size.to_width; ++x) {
      ASSERT_EQ(pixel_at(rgba_result, x, y), colour) << x << "," << y;
      ASSERT_EQ(*grey_result.at(x, y), 93) << x << "," << y;
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Resize, FlatImage,
                         ::testing::Values(SizeChange{17, 9, 5, 3}, SizeChange{5, 3, 17, 9}, SizeChange{10, 10, 10, 3},
                                           SizeChange{10, 10, 31, 10}, SizeChange{7, 1, 1, 1}, SizeChange{1, 1, 9, 4},
                                           SizeChange{400, 120, 50, 15}));

TEST(Resize, SameSizeIsAnExactCopy) {
  // The colour under alpha 0 would be lost by any resampling; a copy keeps it.
  const RgbaImage image = rgba_from_rows({{{12, 34, 56, 0}, {1, 2, 3, 4}}, {{255, 0, 0, 255}, {9, 8, 7, 6}}});
  EXPECT_EQ(resize_lanczos(image, 2, 2), image);
}

TEST(Resize, ColourUnderFullyTransparentPixelsNeverBleeds) {
  // Opaque red beside transparent green, resized both ways: every visible pixel is pure
  // red whatever its alpha, and the transparent ones are empty.
  RgbaImage image(12, 6);
  for (int y = 0; y < 6; ++y) {
    for (int x = 0; x < 12; ++x) {
      const RgbaPixel colour = x < 5 ? RgbaPixel{255, 0, 0, 255} : RgbaPixel{0, 255, 0, 0};
      std::copy(colour.begin(), colour.end(), image.at(x, y));
    }
  }
  for (const auto& [width, height] : {std::pair{5, 3}, std::pair{29, 13}}) {
    const RgbaImage result = resize_lanczos(image, width, height);
    int partial = 0;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const RgbaPixel p = pixel_at(result, x, y);
        if (p[3] == 0) {
          EXPECT_EQ(p, (RgbaPixel{0, 0, 0, 0})) << x << "," << y;
        } else {
          EXPECT_EQ(p, (RgbaPixel{255, 0, 0, p[3]})) << x << "," << y;
          partial += p[3] < 255;
        }
      }
    }
    EXPECT_GT(partial, 0) << "the edge should blend into transparency";
  }
}

TEST(Resize, EnlargingByAnOddFactorKeepsTheSourceSamples) {
  // At 3x the centre of every third output pixel falls on a source pixel's centre, where
  // the Lanczos kernel is 1 there and 0 on every other source pixel.
  GreyImage image(7, 5);
  std::mt19937 random(3);
  for (auto& pixel : image.pixels) pixel = static_cast<std::uint8_t>(random());
  const GreyImage result = resize_lanczos(image, 21, 15);
  for (int y = 0; y < 5; ++y) {
    for (int x = 0; x < 7; ++x) EXPECT_EQ(*result.at(3 * x + 1, 3 * y + 1), *image.at(x, y));
  }
}

TEST(Resize, ShrinkingAveragesOverTheWholeFootprint) {
  // One lit column in three: a kernel not widened by the factor would sample only the
  // middle (dark) column of each group; the widened one lands near the mean, 85.
  GreyImage image(60, 1);
  for (int x = 0; x < 60; ++x) *image.at(x, 0) = x % 3 == 0 ? 255 : 0;
  const GreyImage result = resize_lanczos(image, 20, 1);
  for (int x = 2; x < 18; ++x) EXPECT_NEAR(*result.at(x, 0), 85, 3) << x;
}

// Stretches of opaque pixels are filtered on their bytes directly; every other pixel made
// not quite opaque sends the same picture through the premultiplied filter. Shrinking,
// enlarging and odd tap counts must agree up to rounding: a misplaced tap or channel
// shows as an error of many levels.
TEST(Resize, OpaquePixelsResizeAsThroughThePremultipliedFilter) {
  const RgbaImage opaque = opaque_noise(53, 31, 777);
  RgbaImage almost = opaque;
  for (std::size_t i = 3; i < almost.pixels.size(); i += 8) almost.pixels[i] = 254;
  const struct { int width, height; } sizes[] = {{7, 5}, {17, 31}, {53, 9}, {120, 70}, {1, 1}, {52, 31}};
  for (const auto& size : sizes) {
    const RgbaImage fast = resize_lanczos(opaque, size.width, size.height);
    const RgbaImage reference = resize_lanczos(almost, size.width, size.height);
    EXPECT_LE(largest_sample_difference(fast, reference), 2) << size.width << " x " << size.height;
  }
}

// Rows made one at a time, by the caller into the buffer or from its own pixels, and
// asked for from several threads, give what resizing the whole image gives.
TEST(Resize, RowByRowGivesWhatTheWholeImageGives) {
  RgbaImage image = testing_support::random_image<4>(97, 61, 5);
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      std::uint8_t& alpha = image.at(x, y)[3];
      alpha = (x + y) % 5 == 0 ? 0 : (x > 40 ? 255 : alpha);  // transparent, opaque and in between
    }
  }
  testing_support::ThreadBands threads;
  for (const SizeChange size : {SizeChange{97, 61, 13, 9}, SizeChange{97, 61, 200, 30}, SizeChange{97, 61, 97, 61}}) {
    for (RowWorkers* workers : {static_cast<RowWorkers*>(nullptr), static_cast<RowWorkers*>(&threads)}) {
      std::vector<std::atomic<int>> asked(static_cast<std::size_t>(image.height));
      const RgbaImage by_rows = resize_lanczos(
          image.width, image.height, size.to_width, size.to_height,
          [&](int y, std::uint8_t* buffer) -> const std::uint8_t* {
            ++asked[static_cast<std::size_t>(y)];
            if (y % 2 == 0) return image.row(y);
            std::copy_n(image.row(y), image.stride(), buffer);
            return buffer;
          },
          workers);
      const RgbaImage whole = resize_lanczos(image, size.to_width, size.to_height);
      if (size.to_width == image.width) {
        // The whole-image resize copies at the same size; filtering gives the same pixels
        // wherever they are not fully transparent.
        ASSERT_EQ(by_rows.pixels.size(), whole.pixels.size());
        for (std::size_t i = 0; i < whole.pixels.size(); i += 4) {
          if (whole.pixels[i + 3] == 0) continue;
          ASSERT_TRUE(std::equal(whole.pixels.begin() + i, whole.pixels.begin() + i + 4, by_rows.pixels.begin() + i));
        }
      } else {
        EXPECT_EQ(by_rows, whole) << size.to_width << "x" << size.to_height;
      }
      for (const auto& count : asked) ASSERT_EQ(count.load(), 1);
    }
  }
}

// A picture whose filtered rows would take tens of megabytes is resized a band of rows at
// a time. Each output row must still be made from its own source rows: with every row flat
// and each different from its neighbours, every output row equals that of a picture too
// narrow to need bands.
TEST(Resize, ATallWidePictureResizedInBandsKeepsEachRowsOwnSources) {
  constexpr int WIDE = 3000;
  constexpr int NARROW = 8;
  constexpr int FROM_HEIGHT = 3000;
  const auto striped = [](int width) {
    RgbaImage image(width, FROM_HEIGHT);
    for (int y = 0; y < FROM_HEIGHT; ++y) {
      const auto level = static_cast<std::uint8_t>(y * 37 % 251);
      for (int x = 0; x < width; ++x) {
        std::uint8_t* pixel = image.at(x, y);
        pixel[0] = pixel[1] = level;
        pixel[2] = pixel[3] = 255;
      }
    }
    return image;
  };
  const RgbaImage wide = striped(WIDE);
  const RgbaImage narrow = striped(NARROW);
  testing_support::ThreadBands threads;
  for (const int to_height : {2990, 3011}) {
    const RgbaImage expected = resize_lanczos(narrow, NARROW, to_height);
    for (RowWorkers* workers : {static_cast<RowWorkers*>(nullptr), static_cast<RowWorkers*>(&threads)}) {
      const RgbaImage banded = resize_lanczos(wide, WIDE - 10, to_height, workers);
      for (int y = 0; y < to_height; ++y) {
        for (const int x : {0, (WIDE - 10) / 2, WIDE - 11}) {
          ASSERT_TRUE(std::equal(banded.at(x, y), banded.at(x, y) + 4, expected.at(0, y)))
              << "row " << y << " of " << to_height << ", x " << x;
        }
      }
    }
  }
}

TEST(Resize, RefusesEmptyAndOversizedResults) {
  EXPECT_THROW(resize_lanczos(GreyImage(4, 4, 0), 0, 3), std::invalid_argument);
  EXPECT_THROW(resize_lanczos(GreyImage(0, 4), 3, 3), std::invalid_argument);
  EXPECT_THROW(resize_lanczos(RgbaImage(1, 1), 70000, 70000), std::length_error);
  // A small result whose working rows would not fit: 40000 wide times 40000 source rows.
  EXPECT_THROW(resize_lanczos(GreyImage(1, 40000, 0), 40000, 1), std::length_error);
}

}  // namespace
}  // namespace labeld::raster
