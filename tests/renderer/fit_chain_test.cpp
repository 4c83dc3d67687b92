/*
 * Exercises fit_element, which carries one element's picture through a Konva scale, a turn, a crop
 * back to its content, a proportional fit into its box and a placement on a canvas of the box's
 * size, logging the size after each stage. paste_element then blends the result onto a label. The
 * FitChain fixture owns a white 80x80 label and a log capture, so each test can compare the logged
 * stage lines, and inked_box finds where opaque black ink landed by reading the label's darkness
 * as alpha. Parameterised cases cover fitting and centring. The rest cover empty content, soft
 * alpha, grey coverage against RGBA, the exception kind for bad scales and boxes, and reading
 * geometry from JSON.
 */
#include "renderer/fit_chain.hpp"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/node_geometry.hpp"
#include "support/log_capture.hpp"

namespace labeld::renderer {
namespace {

using log::Level;
using log::Record;
using testing_support::NodeGeometry;

// Fully opaque black, so every label pixel the fitted element covers drops to 0 and inked_box
// reports exactly the pasted rectangle.
constexpr raster::RgbaPixel INK{0, 0, 0, 255};

// The dark area of a label that starts all white, as a box; nothing when untouched.
std::optional<raster::PixelBox> inked_box(const raster::GreyImage& label) {
  // Darkness becomes alpha: a white pixel (255) gets alpha 0 and any darkened pixel a nonzero
  // alpha, so content_box bounds exactly the pixels the paste changed. Pixels are four bytes with
  // alpha at offset 3.
  raster::RgbaImage as_alpha(label.width, label.height);
  for (std::size_t i = 0; i < label.pixels.size(); ++i) as_alpha.pixels[i * 4 + 3] = 255 - label.pixels[i];
  return raster::content_box(as_alpha);
}

class FitChain : public ::testing::Test {
 protected:
  // Starts all white, which inked_box depends on to tell ink from background.
  raster::GreyImage label{80, 80, 255};
  testing_support::LogCapture capture;

  // Only the message texts, for tests that build their expectations as strings.
  std::vector<std::string> messages() const {
    std::vector<std::string> lines;
    for (const Record& record : capture.records()) lines.push_back(record.message);
    return lines;
  }
};

// Worked through: 20x10 stretched by 2.0 and 1.5 is 40x15, and the 90 degree turn makes it 15x40.
// Nothing transparent is cropped. Fitting into 30x40 takes the smaller ratio, min(30/15, 40/40) =
// 1, so the content stays 15x40 on a 30x40 canvas.
TEST_F(FitChain, LogsEveryStageOfAnElement) {
  paste_element(label,
                fit_element("Table", 3, raster::filled_rgba(20, 10, INK), NodeGeometry(2.0, 1.5, 90), {5, 6, 30, 40}));
  const std::vector<Record> expected = {
      {Level::info, " Table element 3 (After Konva scale): 40x15"},
      {Level::info, " Table element 3 (After rotation of stretched): 15x40"},
      {Level::info, " Table element 3 (Cropped after rotation): 15x40"},
      {Level::info, " Table element 3 (Proportionally scaled content): 15x40"},
      {Level::info, " Table element 3 (Final pasted to target canvas size): 30x40"},
  };
  EXPECT_EQ(capture.records(), expected);
  // The 15 columns are centred in 30, which puts them (30 - 15) / 2 = 7 in from x = 5. They cover
  // the full 40 rows from y = 6.
  EXPECT_EQ(inked_box(label), (raster::PixelBox{5 + 7, 6, 5 + 7 + 15, 46}));
}

// One parameterised fitting case: source size, node geometry and target box, the five expected
// stage sizes in log order, and the expected inked rectangle in label coordinates.
struct FitCase {
  const char* what;
  int width, height;
  double scale_x, scale_y, rotation;
  ElementBox box;
  std::vector<std::string> sizes;  // stretched, rotated, cropped, scaled, canvas
  raster::PixelBox inked;
};

class FitSizes : public FitChain, public ::testing::WithParamInterface<FitCase> {};

// An opaque element stays a sharp rectangle through every resampling, so the inked part
// of the label shows the fitted size and the centring offset.
TEST_P(FitSizes, FitsProportionallyAndCentres) {
  const FitCase& c = GetParam();
  SCOPED_TRACE(c.what);
  paste_element(label, fit_element("Image", 0, raster::filled_rgba(c.width, c.height, INK),
                                   NodeGeometry(c.scale_x, c.scale_y, c.rotation), c.box));
  const std::vector<std::string> stages = {" (After Konva scale): ", " (After rotation of stretched): ",
                                           " (Cropped after rotation): ", " (Proportionally scaled content): ",
                                           " (Final pasted to target canvas size): "};
  std::vector<std::string> expected;
  // Each message is the element name and index followed by the stage caption and the case's size.
  for (std::size_t k = 0; k < stages.size(); ++k) expected.push_back(" Image element 0" + stages[k] + c.sizes[k]);
  EXPECT_EQ(messages(), expected);
  // For the wider case, 200x100 into 50x50 scales by min(50/200, 50/100) = 0.25 to 50x25. It is
  // centred (50 - 25) / 2 = 12 rows down, so ink covers rows 17 to 42 from the box's y = 5. The
  // off-label cases show that only the part inside 80x80 is inked.
  EXPECT_EQ(inked_box(label), c.inked);
}

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    Boxes, FitSizes,
    ::testing::Values(
        FitCase{"wider than the box", 200, 100, 1, 1, 0, {10, 5, 50, 50},
                {"200x100", "200x100", "200x100", "50x25", "50x50"}, {10, 17, 60, 42}},
        FitCase{"taller than the box", 100, 200, 1, 1, 0.0, {10, 5, 50, 50},
                {"100x200", "100x200", "100x200", "25x50", "50x50"}, {22, 5, 47, 55}},
        FitCase{"equal ratios take the width from the height", 3, 47, 1, 1, 0, {0, 0, 3, 47},
                {"3x47", "3x47", "3x47", "2x47", "3x47"}, {0, 0, 2, 47}},
        FitCase{"negative scale keeps one column, unmirrored", 20, 10, -1, 1, 0, {0, 0, 10, 10},
                {"1x10", "1x10", "1x10", "1x10", "10x10"}, {4, 0, 5, 10}},
        FitCase{"fractional scales truncate", 10, 10, 2.99, 0.55, 0, {0, 0, 29, 5},
                {"29x5", "29x5", "29x5", "29x5", "29x5"}, {0, 0, 29, 5}},
        FitCase{"clockwise quarter turn", 20, 10, 1, 1, -270, {0, 0, 20, 20},
                {"20x10", "10x20", "10x20", "10x20", "20x20"}, {5, 0, 15, 20}},
        FitCase{"a full turn is a copy", 20, 10, 1, 1, 360, {0, 0, 20, 10},
                {"20x10", "20x10", "20x10", "20x10", "20x10"}, {0, 0, 20, 10}},
        FitCase{"box off the top left keeps only what is on the label", 40, 40, 1, 1, 0,
                {-30, -35, 40, 40}, {"40x40", "40x40", "40x40", "40x40", "40x40"}, {0, 0, 10, 5}},
        FitCase{"box past the bottom right", 40, 40, 1, 1, 0, {70, 75, 40, 40},
                {"40x40", "40x40", "40x40", "40x40", "40x40"}, {70, 75, 80, 80}}));
// clang-format on

TEST_F(FitChain, TurnedImageIsCroppedBackToItsContent) {
  paste_element(label,
                fit_element("Image", 1, raster::filled_rgba(100, 40, INK), NodeGeometry(1, 1, 30), {0, 0, 80, 80}));
  const std::vector<std::string> lines = messages();
  ASSERT_EQ(lines.size(), 5U);
  EXPECT_EQ(lines[1], " Image element 1 (After rotation of stretched): 108x86");
  // The transparent corners go, and so does the outer ring of the expanded canvas, whose
  // pixel centres all map outside the source.
  EXPECT_EQ(lines[2], " Image element 1 (Cropped after rotation): 106x84");
  // The cropped 106x84 fits by min(80/106, 80/84) ≈ 0.755, which gives 80 wide and about 63.4
  // tall, logged as 63.
  EXPECT_EQ(lines[3], " Image element 1 (Proportionally scaled content): 80x63");
  const std::optional<raster::PixelBox> inked = inked_box(label);
  ASSERT_TRUE(inked);
  // Centring 63 rows in 80 puts the top at exactly (80 - 63) / 2 = 8. The bottom is only held
  // within the 63 fitted rows.
  EXPECT_EQ(inked->upper, 8);
  EXPECT_LE(inked->lower, 8 + 63);
}

// With a fully transparent 30x12 element the turn still gives a 30x30 canvas. The empty content
// box is then reported as a warning where the crop line would be. A transparent 1x1 image is used
// instead, scaled to the 20x20 box, and nothing reaches the label.
TEST_F(FitChain, EmptyContentWarnsOnceAndLeavesTheLabelUnchanged) {
  paste_element(label, fit_element("Text", 2, raster::filled_rgba(30, 12, raster::TRANSPARENT_WHITE),
                                   NodeGeometry(1, 1, 45), {10, 10, 20, 20}));
  const std::vector<Record> expected = {
      {Level::info, " Text element 2 (After Konva scale): 30x12"},
      {Level::info, " Text element 2 (After rotation of stretched): 30x30"},
      {Level::warning, " Text element 2 content_bbox is empty after rotation. Using transparent 1x1 image."},
      {Level::info, " Text element 2 (Proportionally scaled content): 20x20"},
      {Level::info, " Text element 2 (Final pasted to target canvas size): 20x20"},
  };
  EXPECT_EQ(capture.records(), expected);
  EXPECT_EQ(label, raster::GreyImage(80, 80, 255));
}

TEST_F(FitChain, SoftInkEdgeSquaresItsAlphaOnTheWayToTheLabel) {
  struct Case {
    int alpha;
    int label_value;
  };
  // The expected values follow 255 minus a³/255², rounded. Alpha 128 darkens by about 32.25 to
  // 223, alpha 64 by about 4 to 251, and full alpha reaches 0.
  for (const Case c : {Case{128, 223}, Case{255, 0}, Case{64, 251}}) {
    raster::GreyImage one_dot(1, 1, 255);
    const raster::RgbaImage ink = raster::filled_rgba(1, 1, {0, 0, 0, static_cast<std::uint8_t>(c.alpha)});
    paste_element(one_dot, fit_element("Text", 0, ink, NodeGeometry(1, 1, 0), {0, 0, 1, 1}));
    EXPECT_EQ(one_dot.pixels[0], c.label_value) << "alpha " << c.alpha;
  }
}

// Text and tables travel as their alpha alone. Soft black ink in every shade, over a label
// that is not plain white, must land exactly as the full RGBA image of that ink does,
// through stretching, turning, cropping and fitting.
TEST_F(FitChain, InkCoverageLandsAsTheBlackRgbaImageDoes) {
  // The same soft black ink is held two ways: as a grey coverage image, and as RGBA whose alpha is
  // that coverage.
  raster::GreyImage coverage(37, 23, 0);
  raster::RgbaImage rgba = raster::filled_rgba(37, 23, raster::TRANSPARENT_WHITE);
  for (int y = 2; y < 20; ++y) {
    for (int x = 3; x < 33; ++x) {
      // (x * 53 + y * 97) % 256 steps through many shades, zero and partial ones included, over
      // the 30x18 inked area.
      const auto alpha = static_cast<std::uint8_t>((x * 53 + y * 97) % 256);
      *coverage.at(x, y) = alpha;
      // Zero-coverage pixels are left transparent white in the RGBA copy, so equal results also
      // show that colour under zero alpha has no effect.
      if (alpha != 0) *reinterpret_cast<raster::RgbaPixel*>(rgba.at(x, y)) = {0, 0, 0, alpha};
    }
  }
  struct Case {
    double scale_x, scale_y, rotation;
    ElementBox box;
  };
  // The cases mix identity, non-uniform stretch, odd and negative turns, a box partly off the
  // label, a quarter turn, and a large stretch with a near half turn.
  const Case cases[] = {{1, 1, 0, {5, 5, 37, 23}},       {2.5, 1.5, 0, {0, 0, 60, 60}}, {1, 1, 33, {-4, 10, 50, 30}},
                        {0.4, 0.7, -12, {3, 3, 70, 70}}, {1, 1, 90, {10, 0, 20, 40}},   {3, 3, 171, {0, 0, 80, 80}}};
  for (const Case& c : cases) {
    raster::GreyImage from_rgba(80, 80);
    // A varied background: i * 7 wraps through 0 to 255, so blending is checked against many label
    // values, not only white.
    for (std::size_t i = 0; i < from_rgba.pixels.size(); ++i) from_rgba.pixels[i] = static_cast<std::uint8_t>(i * 7);
    // Both paths start from identical labels and must end identical.
    raster::GreyImage from_coverage = from_rgba;
    paste_element(from_rgba, fit_element("Text", 0, rgba, NodeGeometry(c.scale_x, c.scale_y, c.rotation), c.box));
    paste_element(from_coverage,
                  fit_element("Text", 0, coverage, NodeGeometry(c.scale_x, c.scale_y, c.rotation), c.box));
    EXPECT_EQ(from_coverage, from_rgba) << c.scale_x << " x " << c.scale_y << " turned " << c.rotation;
  }
}

TEST_F(FitChain, BlendsGreyInkWithWhatTheLabelAlreadyHolds) {
  raster::GreyImage grey_label(2, 1, 100);
  const raster::RgbaImage white = raster::filled_rgba(2, 1, {255, 255, 255, 255});
  // Only the box's column x = 1 changes, where the white ink fully covers the grey. The 100 beside
  // it stays, so the paste does not spill past its box.
  paste_element(grey_label, fit_element("Image", 0, white, NodeGeometry(1, 1, 0), {1, 0, 1, 1}));
  EXPECT_EQ(grey_label.pixels, (std::vector<std::uint8_t>{100, 255}));
}

TEST_F(FitChain, ScaleThatIsNotANumberIsAValueError) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const raster::RgbaImage ink = raster::filled_rgba(4, 4, INK);
  EXPECT_THROW(fit_element("Text", 0, ink, NodeGeometry(nan, 1, 0), {0, 0, 4, 4}), value_error);
  EXPECT_THROW(fit_element("Text", 0, ink, NodeGeometry(1, nan, 0), {0, 0, 4, 4}), value_error);
  // No stage line is logged, so the NaN is rejected before the first stage.
  EXPECT_TRUE(capture.records().empty());
}

// Unbounded scales and boxes fail as general failures before anything is allocated.
TEST_F(FitChain, OversizedStretchTurnOrBoxFailsAsAGeneralFailure) {
  const double inf = std::numeric_limits<double>::infinity();
  struct Case {
    const char* what;
    double scale_x, scale_y, rotation;
    ElementBox box;
  };
  const Case cases[] = {
      {"infinite scale", inf, 1, 0, {0, 0, 4, 4}},
      {"negative infinite scale", 1, -inf, 0, {0, 0, 4, 4}},
      {"scale past int64", 1e300, 1, 0, {0, 0, 4, 4}},
      {"terapixel stretch", 1e6, 1e6, 0, {0, 0, 4, 4}},
      {"stretch that only the turn makes too large", 8000, 1, 45, {0, 0, 4, 4}},
      {"huge box", 1, 1, 0, {0, 0, 3'000'000'000, 3'000'000'000}},
  };
  // value_error is caught first so that kind counts as a failure. Returning without an exception
  // is also a failure. Any other std::exception is the expected outcome.
  for (const auto& c : cases) {
    try {
      fit_element("Image", 0, raster::filled_rgba(4, 4, INK), NodeGeometry(c.scale_x, c.scale_y, c.rotation), c.box);
      ADD_FAILURE() << c.what << " did not fail";
    } catch (const value_error&) {
      ADD_FAILURE() << c.what << " failed as a value error";
    } catch (const std::exception&) {
    }
  }
}

TEST_F(FitChain, ReadsScaleAndRotationFromTheReceivedGeometry) {
  // scaleX is the JSON boolean true. The 6x8 first stage below shows it acting as 1 while scaleY 2
  // doubles the height.
  std::optional<JsonDocument> element = parse_json(R"({"scaleX": true, "scaleY": 2, "rotation": 90.0})");
  ASSERT_TRUE(element);
  const JsonValue& e = *element;
  // Only the scales and rotation are given. The null entries are not needed for these stages.
  const ElementGeometry geometry{nullptr, nullptr, nullptr, nullptr, &e["scaleX"], &e["scaleY"], &e["rotation"]};
  paste_element(label, fit_element("Table", 0, raster::filled_rgba(6, 4, INK), geometry, {0, 0, 8, 6}));
  const std::vector<std::string> lines = messages();
  ASSERT_GE(lines.size(), 2U);
  EXPECT_EQ(lines[0], " Table element 0 (After Konva scale): 6x8");
  // The 90 degree turn swaps 6x8 to 8x6.
  EXPECT_EQ(lines[1], " Table element 0 (After rotation of stretched): 8x6");
}

}  // namespace
}  // namespace labeld::renderer
