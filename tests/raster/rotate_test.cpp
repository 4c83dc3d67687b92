#include "raster/rotate.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <limits>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "raster/convert.hpp"
#include "test_images.hpp"
#include "thread_bands.hpp"

namespace labeld::raster {
namespace {

using testing_support::largest_sample_difference;
using testing_support::opaque_noise;
using testing_support::pixel_at;
using testing_support::rgba_from_rows;

constexpr RgbaPixel FILL = TRANSPARENT_WHITE;

RgbaImage flat(int width, int height, RgbaPixel colour) {
  RgbaImage image(width, height);
  for (std::size_t i = 0; i < image.pixels.size(); ++i) image.pixels[i] = colour[i % 4];
  return image;
}

TEST(Rotate, ExpandsTheCanvasToHoldTheWholeTurn) {
  struct Case {
    int width, height;
    double degrees;
    int new_width, new_height;
  };
  // clang-format off
  const Case cases[] = {
      {10, 10, 45, 16, 16},   {100, 40, 30, 108, 86},  {100, 40, -30, 108, 86},
      {100, 40, 0.5, 102, 42}, {100, 40, 90, 40, 100}, {100, 40, -90, 40, 100},
      {100, 40, 450, 40, 100}, {100, 40, 180, 100, 40}, {100, 40, 360, 100, 40},
      {100, 40, -360, 100, 40}, {100, 40, 89.5, 42, 102}, {1, 1, 45, 3, 3},
      {7, 3, 1e-9, 9, 5},  // a hair off square still spills onto a new pixel each side
  };
  // clang-format on
  for (const auto& c : cases) {
    const RgbaImage turned = rotate_expand(flat(c.width, c.height, {0, 0, 0, 255}), c.degrees, FILL);
    EXPECT_EQ(turned.width, c.new_width) << c.width << "x" << c.height << " by " << c.degrees;
    EXPECT_EQ(turned.height, c.new_height) << c.width << "x" << c.height << " by " << c.degrees;
    EXPECT_EQ(rotated_size(c.width, c.height, c.degrees), (TurnedSize{c.new_width, c.new_height}));
  }
}

TEST(Rotate, RightAnglesMovePixelsExactly) {
  constexpr RgbaPixel A{1, 0, 0, 255}, B{2, 0, 0, 128}, C{3, 0, 0, 0}, D{4, 5, 6, 7};
  constexpr RgbaPixel E{5, 0, 0, 255}, F{6, 0, 0, 1};
  const RgbaImage image = rgba_from_rows({{A, B, C}, {D, E, F}});
  struct Case {
    double degrees;
    std::vector<std::vector<RgbaPixel>> expected;
  };
  // clang-format off
  const std::vector<Case> cases = {
      {0, {{A, B, C}, {D, E, F}}},
      {-0.0, {{A, B, C}, {D, E, F}}},
      {360, {{A, B, C}, {D, E, F}}},
      {90, {{C, F}, {B, E}, {A, D}}},     // counter-clockwise
      {-270, {{C, F}, {B, E}, {A, D}}},
      {270, {{D, A}, {E, B}, {F, C}}},    // clockwise
      {-90, {{D, A}, {E, B}, {F, C}}},
      {180, {{F, E, D}, {C, B, A}}},
      {-180, {{F, E, D}, {C, B, A}}},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(rotate_expand(image, c.degrees, FILL), rgba_from_rows(c.expected)) << c.degrees;
  }
}

TEST(Rotate, FlatColourStaysFlatAndOutsideTakesTheFill) {
  const RgbaPixel colour{30, 60, 90, 255};
  const RgbaImage turned = rotate_expand(flat(100, 40, colour), 30, FILL);
  int covered = 0;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      const RgbaPixel p = pixel_at(turned, x, y);
      ASSERT_TRUE(p == colour || p == FILL) << x << "," << y;
      covered += p == colour;
    }
  }
  EXPECT_EQ(pixel_at(turned, 0, 0), FILL);
  EXPECT_EQ(pixel_at(turned, turned.width - 1, turned.height - 1), FILL);
  // Area is kept (up to the staircase along the edges) and the turn is centred.
  EXPECT_NEAR(covered, 4000, 100);
  const PixelBox box = *content_box(turned);
  EXPECT_LE(std::abs(box.left - (turned.width - box.right)), 1);
  EXPECT_LE(std::abs(box.upper - (turned.height - box.lower)), 1);
}

TEST(Rotate, TurnsCounterClockwise) {
  // A mark right of the centre moves up when the picture turns counter-clockwise.
  RgbaImage image = flat(21, 21, {0, 0, 0, 0});
  for (int y = 9; y < 12; ++y) {
    for (int x = 17; x < 21; ++x) image.at(x, y)[3] = 255;
  }
  const RgbaImage turned = rotate_expand(image, 45, FILL);
  const PixelBox box = *content_box(turned);
  EXPECT_GT(box.left, turned.width / 2);
  EXPECT_LT(box.lower, turned.height / 2);
}

TEST(Rotate, InterpolatesBetweenPixelCentres) {
  // The cubic kernel reproduces a linear ramp, so away from the borders every turned
  // pixel carries the ramp's value at its source point (pixel x holds 4 x, centred at
  // x + 0.5). A half-pixel slip in the sampling convention shows as an error of 2.
  RgbaImage image(40, 40);
  for (int y = 0; y < 40; ++y) {
    for (int x = 0; x < 40; ++x) {
      const RgbaPixel p{static_cast<std::uint8_t>(4 * x), 0, 0, 255};
      std::copy(p.begin(), p.end(), image.at(x, y));
    }
  }
  const double degrees = 30;
  const RgbaImage turned = rotate_expand(image, degrees, FILL);
  const double t = -degrees * M_PI / 180;
  const double c = std::cos(t);
  const double s = std::sin(t);
  int checked = 0;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      const double dx = x + 0.5 - turned.width / 2.0;
      const double dy = y + 0.5 - turned.height / 2.0;
      const double source_x = c * dx + s * dy + 20;
      const double source_y = -s * dx + c * dy + 20;
      if (source_x < 3 || source_x > 37 || source_y < 3 || source_y > 37) continue;
      EXPECT_NEAR(pixel_at(turned, x, y)[0], 4 * (source_x - 0.5), 0.75) << x << "," << y;
      ++checked;
    }
  }
  EXPECT_GT(checked, 900);
}

TEST(Rotate, ColourUnderFullyTransparentPixelsNeverBleeds) {
  RgbaImage image(20, 20);
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 20; ++x) {
      const RgbaPixel p =
          (x - 10) * (x - 10) + (y - 10) * (y - 10) < 30 ? RgbaPixel{0, 0, 255, 255} : RgbaPixel{255, 255, 0, 0};
      std::copy(p.begin(), p.end(), image.at(x, y));
    }
  }
  const RgbaImage turned = rotate_expand(image, 33, FILL);
  int visible = 0;
  for (int y = 0; y < turned.height; ++y) {
    for (int x = 0; x < turned.width; ++x) {
      const RgbaPixel p = pixel_at(turned, x, y);
      if (p[3] == 0) continue;
      EXPECT_EQ(p, (RgbaPixel{0, 0, 255, p[3]})) << x << "," << y;
      ++visible;
    }
  }
  EXPECT_GT(visible, 50);
}

// An opaque picture is filtered on its bytes directly; one pixel that is not quite opaque
// sends the same picture through the premultiplied filter. Both must give the same turn
// up to rounding, edges and border pixels included: a tap read one pixel off, a channel
// out of place or a weight table at the wrong fraction shows as an error of many levels.
TEST(Rotate, OpaquePictureTurnsAsThroughThePremultipliedFilter) {
  const RgbaImage opaque = opaque_noise(41, 29, 12345);
  RgbaImage almost = opaque;
  almost.at(20, 14)[3] = 254;
  for (const double degrees : {15.0, 33.0, 200.0, -12.0, 301.7}) {
    const RgbaImage fast = rotate_expand(opaque, degrees, FILL);
    const RgbaImage reference = rotate_expand(almost, degrees, FILL);
    ASSERT_EQ(fast.width, reference.width);
    ASSERT_EQ(fast.height, reference.height);
    EXPECT_LE(largest_sample_difference(fast, reference), 2) << degrees;
  }
}

TEST(Rotate, RefusesAnAngleThatIsNotFinite) {
  const RgbaImage image = flat(3, 3, {0, 0, 0, 255});
  for (const double degrees : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                               -std::numeric_limits<double>::infinity()}) {
    EXPECT_THROW(rotate_expand(image, degrees, FILL), value_error) << degrees;
    EXPECT_THROW(rotated_size(3, 3, degrees), value_error) << degrees;
  }
}

RgbaImage random_opaque(int width, int height, unsigned seed) {
  RgbaImage image = testing_support::random_image<4>(width, height, seed);
  for (std::size_t i = 3; i < image.pixels.size(); i += 4) image.pixels[i] = 255;
  return image;
}

struct TurnCase {
  int width, height;
  double degrees;
};
// Slants of both signs and in every quadrant, sizes down to one pixel and of both parities.
const TurnCase OPAQUE_TURNS[] = {{40, 30, 15},    {40, 30, -10}, {31, 17, 33.3}, {17, 31, 123}, {40, 30, 200},
                                 {40, 30, 301.7}, {1, 1, 45},    {5, 2, 0.25},   {2, 9, 89.9},  {64, 3, 179}};

// Turning row by row, in any columns, gives the picture rotate_expand gives, and the
// inside runs are exactly its visible pixels.
TEST(OpaqueTurn, RowsAndInsideRunsAgreeWithTheWholeTurn) {
  for (const TurnCase& c : OPAQUE_TURNS) {
    const RgbaImage picture = random_opaque(c.width, c.height, 7);
    const RgbaImage whole = rotate_expand(picture, c.degrees, FILL);
    const OpaqueTurn turn(c.width, c.height, c.degrees);
    ASSERT_EQ(turn.width(), whole.width);
    ASSERT_EQ(turn.height(), whole.height);
    const std::vector<RowRun> runs = turn.inside_runs();
    EXPECT_EQ(box_around(runs), content_box(whole)) << c.degrees;
    for (int y = 0; y < whole.height; ++y) {
      for (int x = 0; x < whole.width; ++x) {
        const bool inside = x >= runs[y].left && x < runs[y].right;
        ASSERT_EQ(whole.at(x, y)[3], inside ? 255 : 0) << c.degrees << " at " << x << "," << y;
      }
      // A piece of the row in the middle, then the rest on each side.
      const int left = whole.width / 3;
      const int right = std::max(left, whole.width - whole.width / 4);
      RgbaImage row(whole.width, 1);
      turn.turn_row(picture, y, left, right, FILL, row.at(left, 0));
      turn.turn_row(picture, y, 0, left, FILL, row.row(0));
      turn.turn_row(picture, y, right, whole.width, FILL, row.at(right, 0));
      ASSERT_TRUE(std::equal(row.pixels.begin(), row.pixels.end(), whole.row(y))) << c.degrees << " row " << y;
    }
  }
}

// A row turned while the source rows from its bound on hold anything else (rows not yet
// decoded) comes out the same.
TEST(OpaqueTurn, RowsReadNothingFromTheirBoundOn) {
  for (const TurnCase& c : OPAQUE_TURNS) {
    const RgbaImage picture = random_opaque(c.width, c.height, 11);
    const OpaqueTurn turn(c.width, c.height, c.degrees);
    const std::vector<RowRun> runs = turn.inside_runs();
    for (int y = 0; y < turn.height(); ++y) {
      const RowRun run = runs[static_cast<std::size_t>(y)];
      for (const RowRun part : {run, RowRun{run.left, (run.left + run.right) / 2}}) {
        const int bound = turn.source_rows_read(y, part.left, part.right);
        ASSERT_GE(bound, 0);
        ASSERT_LE(bound, c.height);
        RgbaImage unfinished = picture;
        for (int row = bound; row < c.height; ++row) std::fill_n(unfinished.row(row), unfinished.stride(), 0x5A);
        RgbaImage expected(turn.width(), 1);
        RgbaImage got(turn.width(), 1);
        turn.turn_row(picture, y, part.left, part.right, FILL, expected.at(part.left, 0));
        turn.turn_row(unfinished, y, part.left, part.right, FILL, got.at(part.left, 0));
        ASSERT_EQ(got, expected) << c.degrees << " row " << y << " columns " << part.left << ".." << part.right;
      }
    }
  }
}

TEST(OpaqueTurn, RefusesTurnsThatSampleNothing) {
  for (const double degrees : {0.0, 90.0, -90.0, 180.0, 540.0, -1e-20}) {
    EXPECT_THROW(OpaqueTurn(10, 7, degrees), std::invalid_argument) << degrees;
  }
  EXPECT_THROW(OpaqueTurn(10, 7, std::numeric_limits<double>::quiet_NaN()), value_error);
}

}  // namespace
}  // namespace labeld::raster
