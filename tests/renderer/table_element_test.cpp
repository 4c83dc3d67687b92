#include "renderer/table_element.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_fixture.hpp"

#include "core/errors.hpp"
#include "core/json.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/placement.hpp"
#include "support/log_capture.hpp"

namespace labeld::renderer {
namespace {

using testing_support::json;

// A 200 x 100 dot label designed on a canvas of the same size, so canvas pixels are dots.
class TableElement : public testing::Test {
 protected:
  // Places and draws one table element; the records are those of the table branch alone.
  std::vector<log::Record> render(const std::string& element_text) {
    element_ = json(element_text);
    const Placement placement = place_element(0, element_, 1.0, 1.0);
    const ElementJob job{0, element_, placement.geometry, placement.box, 1.0, 1.0};
    testing_support::LogCapture capture;
    paste_element(label_, render_table_element(job));
    return capture.records();
  }

  JsonDocument element_;
  raster::GreyImage label_{200, 100, 255};
};

TEST_F(TableElement, DrawsTheGridIntoItsBox) {
  const auto records = render(R"({"type": "table", "x": 10, "y": 10, "width": 100, "height": 60, "rows": 3,
                                  "cols": 2, "id": "t"})");
  // The fit chain logs its own stages between the grid's lines.
  ASSERT_GE(records.size(), 3u);
  EXPECT_EQ(records.front().message,
            " Processing table element data: {'type': 'table', 'x': 10, 'y': 10, 'width': 100, 'height': 60, "
            "'rows': 3, 'cols': 2, 'id': 't'}");
  bool drawn_line = false;
  for (const auto& record : records)
    drawn_line = drawn_line || record.message == " Table element 0 (Initial drawn): 100x60";
  EXPECT_TRUE(drawn_line);
  EXPECT_EQ(records.back().message, "Table element successfully rendered and pasted.");

  // Frame corners, the row lines at 20 and 40 and the column line at 50, all offset by (10, 10).
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{10, 10}, {109, 69}, {30, 30}, {80, 50}, {60, 45}}) {
    EXPECT_EQ(*label_.at(x, y), 0) << x << "," << y;
  }
  for (const auto& [x, y] : std::vector<std::pair<int, int>>{{9, 9}, {20, 20}, {40, 40}, {110, 70}, {150, 20}}) {
    EXPECT_EQ(*label_.at(x, y), 255) << x << "," << y;
  }
}

struct SkipCase {
  const char* element;
  const char* error_line;
};

class TableSkip : public TableElement, public testing::WithParamInterface<SkipCase> {};

TEST_P(TableSkip, LogsWhyAndDrawsNothing) {
  const auto records = render(GetParam().element);
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[1].level, log::Level::error);
  EXPECT_EQ(records[1].message, GetParam().error_line);
  EXPECT_TRUE(records[1].failure.empty());
  EXPECT_EQ(label_, raster::GreyImage(200, 100, 255));
}

INSTANTIATE_TEST_SUITE_P(
    InvalidCounts, TableSkip,
    testing::Values(
        SkipCase{R"({"type": "table", "cols": 2, "id": 7})",
                 " Table element with ID 7 has invalid 'rows' or 'cols' data: rows=None, cols=2. Skipping this "
                 "element."},
        SkipCase{R"({"type": "table", "rows": false, "cols": 2})",
                 " Table element with ID None has invalid 'rows' or 'cols' data: rows=False, cols=2. Skipping this "
                 "element."},
        SkipCase{R"({"type": "table", "rows": 2, "cols": -Infinity})",
                 " Table element with ID None has invalid 'rows' or 'cols' data: rows=2, cols=-inf. Skipping this "
                 "element."},
        // A null is found before the text is compared, so this skips instead of failing.
        SkipCase{R"({"type": "table", "rows": "3", "cols": null, "id": "a"})",
                 " Table element with ID a has invalid 'rows' or 'cols' data: rows=3, cols=None. Skipping this "
                 "element."},
        SkipCase{R"({"type": "table", "rows": NaN, "cols": 2})",
                 " Table element with ID None has non-integer 'rows' or 'cols' data: rows=nan, cols=2. Skipping "
                 "this element."},
        // rows is shown converted once its conversion succeeded.
        SkipCase{R"({"type": "table", "rows": 2.9, "cols": NaN})",
                 " Table element with ID None has non-integer 'rows' or 'cols' data: rows=2, cols=nan. Skipping "
                 "this element."}));

TEST_F(TableElement, FailsTheRequestForCountsOfTheWrongKind) {
  for (const char* element :
       {R"({"type": "table", "rows": "3", "cols": 2})", R"({"type": "table", "rows": 2, "cols": [2]})",
        R"({"type": "table", "rows": Infinity, "cols": 2})"}) {
    try {
      render(element);
      ADD_FAILURE() << "no failure: " << element;
    } catch (const value_error&) {
      ADD_FAILURE() << "value error: " << element;
    } catch (const std::exception&) {
    }
  }
  EXPECT_THROW(render(R"({"type": "table", "rows": 2, "cols": 2, "width": NaN})"), value_error);
}

TEST_F(TableElement, TreatsFractionsAndTrueAsWholeCounts) {
  // rows 0.5 becomes 0 (no row lines), rows true one row: both still draw frame and columns.
  for (const char* rows : {"0.5", "true"}) {
    label_ = raster::GreyImage(200, 100, 255);
    render(std::string(R"({"type": "table", "width": 100, "height": 60, "cols": 2, "rows": )") + rows + "}");
    EXPECT_EQ(*label_.at(50, 30), 0) << rows;    // the column line
    EXPECT_EQ(*label_.at(20, 30), 255) << rows;  // no row line through the middle
  }
}

}  // namespace
}  // namespace labeld::renderer
