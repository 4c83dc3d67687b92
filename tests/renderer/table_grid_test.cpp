/*
 * Tests draw_table_grid by reading its image back as lines. lines_of collects each row and column
 * that is ink from end to end, and checks that every other pixel is background. Each parameter
 * case then compares those sets with the expected frame and divider positions. The cases cover
 * rounded divider positions, zero rows, a one-pixel grid, counts larger than the size in pixels,
 * and INT64_MAX rows.
 */
#include "renderer/table_grid.hpp"

#include <cstdint>
#include <set>
#include <string>

#include <gtest/gtest.h>

namespace labeld::renderer {
namespace {

// The grid is a plane of ink coverage: full ink or none, nothing in between.
bool is_ink(const raster::GreyImage& image, int x, int y) { return *image.at(x, y) == 255; }

// Background is coverage 0, the reverse of the label images elsewhere, where 255 is white.
bool is_background(const raster::GreyImage& image, int x, int y) { return *image.at(x, y) == 0; }

// Rows (and columns) that are inked from end to end; every pixel on none of them must be
// background. A grid inked all over has every row and every column.
struct Lines {
  std::set<int> rows;
  std::set<int> cols;
};

Lines lines_of(const raster::GreyImage& grid) {
  Lines lines;
  for (int y = 0; y < grid.height; ++y) {
    bool full = true;
    for (int x = 0; x < grid.width; ++x) full = full && is_ink(grid, x, y);
    if (full) lines.rows.insert(y);
  }
  for (int x = 0; x < grid.width; ++x) {
    bool full = true;
    for (int y = 0; y < grid.height; ++y) full = full && is_ink(grid, x, y);
    if (full) lines.cols.insert(x);
  }
  for (int y = 0; y < grid.height; ++y) {
    for (int x = 0; x < grid.width; ++x) {
      // Pixels on a full row or column count as line; any stray or partial ink elsewhere fails
      // here.
      if (!lines.rows.contains(y) && !lines.cols.contains(x)) {
        EXPECT_TRUE(is_background(grid, x, y)) << x << "," << y;
      }
    }
  }
  return lines;
}

struct GridCase {
  const char* what;
  std::int64_t rows;
  std::int64_t cols;
  int width;
  int height;
  std::set<int> row_lines;  // frame included
  std::set<int> col_lines;
};

class TableGrid : public testing::TestWithParam<GridCase> {};

TEST_P(TableGrid, DrawsFrameAndDividersOnRoundedPositions) {
  const GridCase& c = GetParam();
  const raster::GreyImage grid = draw_table_grid(c.rows, c.cols, c.width, c.height);
  ASSERT_EQ(grid.width, c.width);
  ASSERT_EQ(grid.height, c.height);
  const Lines lines = lines_of(grid);
  EXPECT_EQ(lines.rows, c.row_lines);
  EXPECT_EQ(lines.cols, c.col_lines);
}

// For three by two, the dividers fall at 60/3 = 20 and 40 and at 100/2 = 50, with the frame at 0
// and 59 or 99. Two rows in 5 pixels put the divider at 2.5, which rounds to the even 2.
INSTANTIATE_TEST_SUITE_P(
    Cases, TableGrid,
    testing::Values(GridCase{"three by two", 3, 2, 100, 60, {0, 20, 40, 59}, {0, 50, 99}},
                    GridCase{"a half rounds to even", 2, 1, 4, 5, {0, 2, 4}, {0, 3}},
                    GridCase{"one cell is only the frame", 1, 1, 6, 5, {0, 4}, {0, 5}},
                    GridCase{"no rows keeps frame and columns", 0, 2, 10, 6, {0, 5}, {0, 5, 9}},
                    GridCase{"one pixel is all frame", 5, 5, 1, 1, {0}, {0}},
                    GridCase{"more rows than pixels ink it all", 7, 1, 4, 5, {0, 1, 2, 3, 4}, {0, 1, 2, 3}},
                    GridCase{"an absurd count stays cheap", INT64_MAX, 1, 3, 6, {0, 1, 2, 3, 4, 5}, {0, 1, 2}}),
    [](const testing::TestParamInfo<GridCase>& case_info) {
      // Blanks become underscores, since a test name may hold only letters, digits and
      // underscores.
      std::string name = case_info.param.what;
      for (char& ch : name) {
        if (ch == ' ') ch = '_';
      }
      return name;
    });

}  // namespace
}  // namespace labeld::renderer
