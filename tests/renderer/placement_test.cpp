/*
 * Checks place_element, which turns one design element's x, y, width, height, scaleX, scaleY and
 * rotation into a box of label dots and logs four lines: a header, the original properties, the
 * calculated render area on the canvas and the final size and position. The worked examples pin
 * both the logged render area, the bounding box of the scaled and turned rectangle, and the dot
 * box it scales to. Other tests check the header's type text, the JSON values and defaults handed
 * on in Placement::geometry, which exception a bad value raises and how many lines precede it, and
 * a size that is not a number.
 */
#include "renderer/placement.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/json_fixture.hpp"

#include "core/errors.hpp"
#include "core/json.hpp"
#include "support/log_capture.hpp"

namespace labeld::renderer {
namespace {

using testing_support::json;

// Keeps only each record's message, in order, so a whole log can be compared in one expectation.
std::vector<std::string> messages(const testing_support::LogCapture& capture) {
  std::vector<std::string> lines;
  for (const auto& record : capture.records()) lines.push_back(record.message);
  return lines;
}

// A 40 x 30 mm label (319 x 239 dots) designed on a 400 x 300 canvas.
constexpr double LABEL_SCALE_X = 319.0 / 400.0;
constexpr double LABEL_SCALE_Y = 239.0 / 300.0;

struct PlacementCase {
  const char* element;
  double scale_x;
  double scale_y;
  const char* render_area;  // as logged
  // Expected dot box; each part is cut toward zero, not floored: -70 * 0.7975 = -55.8 gives -55
  // and -5.5 * 0.7967 = -4.4 gives -4.
  ElementBox box;
};

// First example traced: width 100 scaled by 1.5 is 150 by 30; turned 30 degrees about its top
// left, its corners run in x from -15 to 129.90 and in y from 0 to 100.98, so the render area is
// x=35, y=40, w=144.90, h=100.98, which the label scales make 27, 31, 115, 80.
class WorkedExamples : public testing::TestWithParam<PlacementCase> {};

TEST_P(WorkedExamples, GiveTheLoggedRenderAreaAndTheBox) {
  // Missing x and y count as 0, a missing or zero width or height as 1, and true and false as 1
  // and 0, as the empty, zero-size and boolean examples show.
  const PlacementCase& c = GetParam();
  const JsonDocument element = json(c.element);
  testing_support::LogCapture capture;
  // The element index 3 appears only in the header line.
  const Placement placement = place_element(3, element, c.scale_x, c.scale_y);

  EXPECT_EQ(placement.box.target_element_x_px, c.box.target_element_x_px);
  EXPECT_EQ(placement.box.target_element_y_px, c.box.target_element_y_px);
  EXPECT_EQ(placement.box.target_element_width_px, c.box.target_element_width_px);
  EXPECT_EQ(placement.box.target_element_height_px, c.box.target_element_height_px);
  const auto lines = messages(capture);
  ASSERT_EQ(lines.size(), 4u);
  // The render area is the third of the four lines; the count of four also shows nothing else was
  // logged for the element.
  EXPECT_EQ(lines[2], std::string(" Konva Render Area (Calculated): ") + c.render_area);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Placement, WorkedExamples,
    testing::Values(
        PlacementCase{R"({"x": 50, "y": 40, "width": 100, "height": 30, "scaleX": 1.5, "rotation": 30})",
                      LABEL_SCALE_X, LABEL_SCALE_Y, "x=35.00, y=40.00, w=144.90, h=100.98", {27, 31, 115, 80}},
        PlacementCase{R"({"x": 200, "y": 100, "width": 100, "height": 50, "rotation": 90})", LABEL_SCALE_X,
                      LABEL_SCALE_Y, "x=150.00, y=100.00, w=50.00, h=100.00", {119, 79, 39, 79}},
        PlacementCase{R"({"x": 200, "y": 100, "width": 100, "height": 50, "rotation": -90})", LABEL_SCALE_X,
                      LABEL_SCALE_Y, "x=200.00, y=0.00, w=50.00, h=100.00", {159, 0, 39, 79}},
        PlacementCase{R"({"x": 200, "y": 100, "width": 100, "height": 50, "rotation": 180})", LABEL_SCALE_X,
                      LABEL_SCALE_Y, "x=100.00, y=50.00, w=100.00, h=50.00", {79, 39, 79, 39}},
        PlacementCase{R"({"x": 10, "y": 10, "width": 80, "height": 20, "scaleX": -1})", LABEL_SCALE_X,
                      LABEL_SCALE_Y, "x=-70.00, y=10.00, w=80.00, h=20.00", {-55, 7, 63, 15}},
        PlacementCase{R"({"x": -20, "y": -5.5, "width": 60, "height": 20})", LABEL_SCALE_X, LABEL_SCALE_Y,
                      "x=-20.00, y=-5.50, w=60.00, h=20.00", {-15, -4, 47, 15}},
        PlacementCase{R"({"x": 10, "y": 10, "width": 0, "height": 0})", LABEL_SCALE_X, LABEL_SCALE_Y,
                      "x=10.00, y=10.00, w=1.00, h=1.00", {7, 7, 1, 1}},
        PlacementCase{R"({})", LABEL_SCALE_X, LABEL_SCALE_Y, "x=0.00, y=0.00, w=1.00, h=1.00", {0, 0, 1, 1}},
        PlacementCase{R"({"x": true, "y": false, "width": 8, "height": 4})", 1.0, 1.0,
                      "x=1.00, y=0.00, w=8.00, h=4.00", {1, 0, 8, 4}},
        // 360 degrees is not 0: its sine is -2.4e-16, which lowers the top edge below 10.
        PlacementCase{R"({"x": 10, "y": 10, "width": 100, "height": 50, "rotation": 0})", 1.0, 1.0,
                      "x=10.00, y=10.00, w=100.00, h=50.00", {10, 10, 100, 50}},
        PlacementCase{R"({"x": 10, "y": 10, "width": 100, "height": 50, "rotation": 360})", 1.0, 1.0,
                      "x=10.00, y=10.00, w=100.00, h=50.00", {10, 9, 100, 50}}));
// clang-format on

TEST(Placement, LogsHeaderAndGeometryWithTwoDecimals) {
  // The first worked example again, now checking all four lines: the absent scaleY is logged as
  // 1.00 and every value has two decimals.
  const JsonDocument element =
      json(R"({"type": "text", "x": 50, "y": 40, "width": 100, "height": 30, "scaleX": 1.5, "rotation": 30})");
  testing_support::LogCapture capture;
  place_element(0, element, LABEL_SCALE_X, LABEL_SCALE_Y);
  EXPECT_EQ(messages(capture), (std::vector<std::string>{
                                   "--- Rendering Element 0 (Type: text) ---",
                                   " Konva Original Properties: x=50.00, y=40.00, w=100.00, h=30.00, sx=1.50, "
                                   "sy=1.00, rot=30.00",
                                   " Konva Render Area (Calculated): x=35.00, y=40.00, w=144.90, h=100.98",
                                   " Final Print Pixel Dimensions: 115x80, Paste Position: (27, 31)",
                               }));
}

TEST(Placement, HeaderShowsNoneOrTheTextFormOfTheType) {
  // A missing or null type prints None; any other value prints its JSON text, so the number 7
  // prints 7.
  const std::vector<std::pair<const char*, const char*>> cases = {
      {R"({})", "--- Rendering Element 2 (Type: None) ---"},
      {R"({"type": null})", "--- Rendering Element 2 (Type: None) ---"},
      {R"({"type": 7})", "--- Rendering Element 2 (Type: 7) ---"},
      {R"({"type": "barcode"})", "--- Rendering Element 2 (Type: barcode) ---"},
  };
  for (const auto& [text, header] : cases) {
    const JsonDocument element = json(text);
    testing_support::LogCapture capture;
    place_element(2, element, 1.0, 1.0);
    ASSERT_FALSE(capture.records().empty());
    EXPECT_EQ(capture.records().front().message, header) << text;
  }
}

TEST(Placement, HandsTheReceivedValuesAndDefaultsToTheRenderers) {
  // Given members are handed on as received, so 2.5 stays a double and true stays a boolean;
  // absent ones point at defaults read as ints: 0 for x and rotation, 1 for height.
  const JsonDocument element = json(R"({"width": 2.5, "scaleY": true})");
  const Placement placement = place_element(0, element, 1.0, 1.0);
  EXPECT_TRUE(placement.geometry.width->IsDouble());
  EXPECT_EQ(placement.geometry.width->GetDouble(), 2.5);
  EXPECT_TRUE(placement.geometry.scale_y->IsTrue());
  EXPECT_EQ(placement.geometry.x->GetInt(), 0);
  EXPECT_EQ(placement.geometry.height->GetInt(), 1);
  EXPECT_EQ(placement.geometry.rotation->GetInt(), 0);
}

// value means value_error must be thrown; general means some other std::exception, and a
// value_error then counts as a failure.
enum class Kind { value, general };

struct FailureCase {
  const char* element;
  Kind kind;
  // Records logged before the throw: 0 when the element is not an object, 1 after the header, 2
  // after the original properties and 3 after the render area.
  std::size_t lines_before_failure;
};

class PlacementFailures : public testing::TestWithParam<FailureCase> {};

// The first offending member in order decides the kind: "x": "12" before "y": null gives
// value_error, "x": null before "y": "12" a general failure.
TEST_P(PlacementFailures, HaveTheKindOfTheFirstOffendingValue) {
  const FailureCase& c = GetParam();
  const JsonDocument element = json(c.element);
  testing_support::LogCapture capture;
  if (c.kind == Kind::value) {
    EXPECT_THROW(place_element(0, element, LABEL_SCALE_X, LABEL_SCALE_Y), value_error);
  } else {
    try {
      place_element(0, element, LABEL_SCALE_X, LABEL_SCALE_Y);
      ADD_FAILURE() << "no failure";
    } catch (const value_error& e) {
      ADD_FAILURE() << "value error: " << e.what();
    } catch (const std::exception&) {
    }
  }
  // The capture keeps what was logged before the throw, so the count shows at which step placing
  // stopped.
  EXPECT_EQ(capture.records().size(), c.lines_before_failure);
}

INSTANTIATE_TEST_SUITE_P(
    ByValueKind, PlacementFailures,
    testing::Values(
        FailureCase{R"(1)", Kind::general, 0}, FailureCase{R"("text")", Kind::general, 0},
        FailureCase{R"(null)", Kind::general, 0}, FailureCase{R"({"x": "12"})", Kind::value, 1},
        FailureCase{R"({"x": null})", Kind::general, 1}, FailureCase{R"({"height": [1]})", Kind::general, 1},
        FailureCase{R"({"rotation": {}})", Kind::general, 1}, FailureCase{R"({"x": "12", "y": null})", Kind::value, 1},
        FailureCase{R"({"x": null, "y": "12"})", Kind::general, 1},
        FailureCase{R"({"rotation": Infinity})", Kind::value, 2}, FailureCase{R"({"rotation": NaN})", Kind::value, 3},
        FailureCase{R"({"x": NaN})", Kind::value, 3}, FailureCase{R"({"x": -Infinity})", Kind::general, 3},
        FailureCase{R"({"width": Infinity})", Kind::general, 3}, FailureCase{R"({"x": 1e300})", Kind::general, 3}));

// Coordinates that are not numbers never win an extreme, so a NaN size fails nothing.
TEST(Placement, NotANumberSizeFallsBackToOneCanvasPixel) {
  const JsonDocument element = json(R"({"x": 40, "y": 40, "width": NaN, "height": 20})");
  const Placement placement = place_element(0, element, 1.0, 1.0);
  EXPECT_EQ(placement.box.target_element_width_px, 1);
  // Height 20 is kept while the NaN width falls back to 1, so each side is settled on its own.
  EXPECT_EQ(placement.box.target_element_height_px, 20);
}

}  // namespace
}  // namespace labeld::renderer
