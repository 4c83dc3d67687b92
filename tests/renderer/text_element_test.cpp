/*
 * Tests how text elements are drawn. It covers the font size chosen for the first high-resolution
 * drawing, the refusal of font sizes that are no number, and, through the TextElement fixture,
 * whole renders onto a 319 x 239 dot label. Each render places the element, then captures only the
 * text drawing's log records while its result is pasted into the label. The fixture's ChineseFont
 * starts with no paths, so no font is found until store_font gives it one. Tests compare records,
 * ink positions and whole images with and without that font, and after failures check that the
 * label is still white.
 */
#include "renderer/text_element.hpp"

#include <gtest/gtest.h>

#include "support/json_fixture.hpp"

#include <algorithm>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/placement.hpp"
#include "support/font_fixtures.hpp"
#include "support/log_capture.hpp"

namespace labeld::renderer {
namespace {

using log::Level;
using log::Record;
using testing_support::DEJAVU_SANS;

// A 30 mm label (239 dots) designed on a canvas 300 pixels high; 40 mm (319 dots) on 400.
constexpr double SCALE_X = 319.0 / 400.0;
// About 0.797 dots per design pixel; font sizes are scaled by this vertical factor.
constexpr double SCALE_Y = 239.0 / 300.0;

using testing_support::json;

// Worked from the table: 24 × 239/300 ≈ 19.1 dots, whole part 19, times 8 is 152; 12 gives 9.56,
// so 9 and 72. Sizes stop at 1500 and do not fall below 1. true counts as 1 and false as 0, and
// 12.5 at scale 2 is the same as 24. The buffer is a tenth of the size, rounded down (15, 7, 150),
// and 2 for the smallest size.
TEST(TextFontSize, SupersamplesTheFontSizeInPrinterDotsWithinItsBounds) {
  const struct {
    const char* font_size;
    const char* scale_y;
    int size;
    int extra_rows;
  } cases[] = {
      {"24", "1", 152, 15},    {"12", "1", 72, 7},     {"300", "1", 1500, 150}, {"1", "1", 1, 2},
      {"0", "1", 1, 2},        {"-24", "1", 1, 2},     {"24", "-1", 1, 2},      {"true", "1", 1, 2},
      {"24", "true", 152, 15}, {"12.5", "2", 152, 15}, {"24", "false", 1, 2},   {"1e300", "1", 1500, 150},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fontSize " << c.font_size << ", scaleY " << c.scale_y);
    const int size = initial_draw_font_size(json(c.font_size), json(c.scale_y), SCALE_Y);
    EXPECT_EQ(size, c.size);
    EXPECT_EQ(vertical_buffer(size), c.extra_rows);
  }
}

// NaN, or a product that is NaN, is a value_error. Infinities, a product that overflows, and
// values of other JSON kinds fail with some other exception.
TEST(TextFontSize, RefusesWhatIsNoFontSizeByKind) {
  // clang-format off
  const struct {
    const char* font_size;
    const char* scale_y;
    bool value_error;
  } cases[] = {
      {"NaN", "1", true},      {"Infinity", "0", true},  // infinity times 0 is not a number
      {"Infinity", "1", false}, {"-Infinity", "1", false}, {"1e300", "1e300", false},
      {"\"24\"", "1", false},  {"null", "1", false},     {"[24]", "1", false},  {"{}", "1", false},
  };
  // clang-format on
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fontSize " << c.font_size << ", scaleY " << c.scale_y);
    try {
      initial_draw_font_size(json(c.font_size), json(c.scale_y), SCALE_Y);
      ADD_FAILURE() << "accepted";
    } catch (const value_error&) {
      EXPECT_TRUE(c.value_error);
    } catch (const std::exception&) {
      EXPECT_FALSE(c.value_error);
    }
  }
}

class TextElement : public ::testing::Test {
 protected:
  // A white label in printer dots; failing renders must leave it exactly like this.
  raster::GreyImage label{319, 239, 255};
  std::optional<JsonDocument> element;
  std::optional<Placement> placement;
  std::optional<testing_support::LogCapture> capture;

  // Places the element (its log lines are not the text element's), then draws it with a
  // fresh log capture.
  void render(const std::string& element_json) {
    element = json(element_json);
    placement = place_element(0, *element, SCALE_X, SCALE_Y);
    // Emplacing destroys the previous capture first, so records() holds only the latest render's
    // lines.
    capture.emplace();
    // Only the font is passed in the context; its other two members are null.
    paste_element(label, render_text_element({0, *element, placement->geometry, placement->box, SCALE_X, SCALE_Y,
                                              RenderContext{nullptr, nullptr, font_.get()}}));
  }

  void store_font(const std::string& path) {
    font_ = std::make_unique<ChineseFont>(std::vector<std::string>{path});
    font_->discover();
    // A fatal assertion here ends only this helper, not the test that called it.
    ASSERT_EQ(font_->path(), path);
  }

  std::vector<Record> records() const { return capture->records(); }

  bool label_untouched() const { return label == raster::GreyImage(319, 239, 255); }

  // Whether every dark dot lies inside the element's box, and there is at least one.
  bool inked_only_inside_box() const {
    const ElementBox& box = placement->box;
    bool inked = false;
    for (int y = 0; y < label.height; ++y) {
      for (int x = 0; x < label.width; ++x) {
        // 255 is white; any other grey counts as ink. The box is half-open, so its right and
        // bottom edges are outside it.
        if (*label.at(x, y) == 255) continue;
        inked = true;
        if (x < box.target_element_x_px || x >= box.target_element_x_px + box.target_element_width_px ||
            y < box.target_element_y_px || y >= box.target_element_y_px + box.target_element_height_px) {
          return false;
        }
      }
    }
    return inked;
  }

 private:
  // None found until a test stores one.
  std::unique_ptr<ChineseFont> font_ = std::make_unique<ChineseFont>(std::vector<std::string>{});
};

// A 200 x 60 box at (40, 30) in design pixels, with no fontSize given.
constexpr const char* HELLO = R"({"type": "text", "x": 40, "y": 30, "width": 200, "height": 60, "content": "Hello"})";

TEST_F(TextElement, WithoutTheChineseFontAsciiTextPrintsInTheBuiltInFont) {
  render(HELLO);

  const std::vector<Record> all = records();
  ASSERT_GE(all.size(), 3u);
  // Without a stored font, the warning comes first, before the high-resolution size line.
  EXPECT_EQ(all.front(), (Record{Level::warning, "No specific font loaded, using default for ASCII text: 'Hello'"}));
  EXPECT_TRUE(all[1].message.starts_with(" Text element 0 (Initial high-res): ")) << all[1].message;
  EXPECT_EQ(all.back(), (Record{Level::info, "Text element 'Hello' successfully rendered and pasted."}));
  EXPECT_TRUE(inked_only_inside_box());
}

TEST_F(TextElement, AsciiTextPrintsTheSameWithTheChineseFontAsWithout) {
  render(HELLO);
  const raster::GreyImage without_font = label;

  label = raster::GreyImage(319, 239, 255);
  store_font(DEJAVU_SANS);  // stands in for the Chinese font
  render(HELLO);

  // Equal images show that ASCII text does not depend on the stored font, and no warning is logged
  // once one is stored.
  EXPECT_EQ(label, without_font);
  for (const Record& record : records()) EXPECT_NE(record.level, Level::warning) << record.message;
}

TEST_F(TextElement, NonAsciiTextWithoutTheChineseFontFailsTheRequest) {
  // Accented Latin text counts as non-ASCII just as Chinese text does.
  for (const std::string content : {"你好", "café"}) {
    SCOPED_TRACE(content);
    try {
      // The fontSize is not a number, yet the failure is the missing font, so the font check comes
      // before the size is read.
      render(R"({"type": "text", "fontSize": "not even a number", "content": ")" + content + "\"}");
      ADD_FAILURE() << "rendered";
    } catch (const value_error& e) {
      EXPECT_STREQ(e.what(), "Missing Chinese font. Please install 'wqy-zenhei' font on the server.");
    }
    const std::vector<Record> expected = {
        {Level::error, "Cannot render Chinese text '" + content +
                           "' because required font 'wqy-zenhei' could not be loaded. Please ensure 'wqy-zenhei' "
                           "font is installed on the server at its standard location (e.g., "
                           "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc) and your application has read "
                           "permissions."}};
    // The error line is the only record, and it comes before any drawing.
    EXPECT_EQ(records(), expected);
    EXPECT_TRUE(label_untouched());
  }
}

TEST_F(TextElement, NonAsciiTextPrintsOnceTheChineseFontIsStored) {
  store_font(DEJAVU_SANS);
  render(R"({"type": "text", "x": 40, "y": 30, "width": 200, "height": 60, "content": "café"})");

  EXPECT_EQ(records().back(), (Record{Level::info, "Text element 'café' successfully rendered and pasted."}));
  EXPECT_TRUE(inked_only_inside_box());
}

TEST_F(TextElement, ContentThatIsNoTextFailsTheRequestAsAGeneralFailure) {
  // Content of any JSON kind but a string fails without a single log line, and not as a
  // value_error.
  for (const char* content : {"42", "null", "true", "[\"a\"]", "{}"}) {
    SCOPED_TRACE(content);
    try {
      render(std::string(R"({"type": "text", "content": )") + content + "}");
      ADD_FAILURE() << "rendered";
    } catch (const value_error&) {
      ADD_FAILURE() << "a value error";
    } catch (const std::exception&) {
    }
    EXPECT_TRUE(records().empty());
    EXPECT_TRUE(label_untouched());
  }
}

TEST_F(TextElement, TextTooLargeForACanvasFailsTheRequestBeforeAllocating) {
  // 400 glyphs at 1500 pixels would be a canvas some 500000 pixels wide.
  const std::string element_json = R"({"type": "text", "fontSize": 300, "content": ")" + std::string(400, 'W') + "\"}";

  // A fontSize of 300 gives the capped size 1500; the length_error comes before any canvas exists,
  // so the label stays white.
  EXPECT_THROW(render(element_json), std::length_error);
  EXPECT_TRUE(label_untouched());
}

TEST_F(TextElement, EmptyTextIsACanvasOfOnePixelAndTheBufferAndLeavesTheLabelAlone) {
  for (const bool font_stored : {false, true}) {
    for (const char* element_json : {R"({"type": "text", "content": ""})", R"({"type": "text"})"}) {
      SCOPED_TRACE(testing::Message() << element_json << (font_stored ? " with" : " without") << " the font");
      // The first pass runs without a font, and the second stores the test font before rendering.
      if (font_stored) store_font(DEJAVU_SANS);

      render(element_json);

      const std::vector<Record> all = records();
      ASSERT_GE(all.size(), 3u);
      // Both empty and missing content draw a 1 x 16 canvas. After rotation its content box is
      // empty, so a 1 x 1 transparent image is pasted and the render still reports success.
      EXPECT_TRUE(std::count(all.begin(), all.end(), Record{Level::info, " Text element 0 (Initial high-res): 1x16"}));
      const Record empty_warning{Level::warning,
                                 " Text element 0 content_bbox is empty after rotation. Using transparent 1x1 image."};
      EXPECT_TRUE(std::count(all.begin(), all.end(), empty_warning));
      EXPECT_EQ(all.back(), (Record{Level::info, "Text element '' successfully rendered and pasted."}));
      EXPECT_TRUE(label_untouched());
    }
  }
}

TEST_F(TextElement, AStoredFontThatNoLongerLoadsFallsBackToTheBuiltInFont) {
  render(HELLO);
  const raster::GreyImage built_in = label;

  testing_support::FontFolder folder;
  // The test font's bytes are saved under the Chinese font's file name and then deleted, so the
  // stored path fails to load when drawing.
  const std::string font_path = folder.file("wqy-zenhei.ttc", testing_support::read_file(DEJAVU_SANS));
  store_font(font_path);
  std::filesystem::remove(font_path);
  label = raster::GreyImage(319, 239, 255);
  render(HELLO);

  const std::vector<Record> all = records();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.front().level, Level::warning);
  // 152 is the size the first table gives for a fontSize of 24.
  EXPECT_TRUE(
      all.front().message.starts_with("Could not create Glyphbox instance with size 152 from " + font_path + ": "))
      << all.front().message;
  EXPECT_TRUE(all.front().message.ends_with(". Falling back to default font if possible."));
  // The fallback draws exactly what the built-in font drew before.
  EXPECT_EQ(label, built_in);
}

// Rows of the label that hold ink, as runs [first, last].
std::vector<std::pair<int, int>> inked_row_runs(const raster::GreyImage& label) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < label.height; ++y) {
    bool inked = false;
    // Below 128 counts as dark; the scan of a row stops at its first dark pixel.
    for (int x = 0; x < label.width && !inked; ++x) inked = *label.at(x, y) < 128;
    if (!inked) continue;
    // A row directly after the last run extends it; any gap starts a new run.
    if (!runs.empty() && runs.back().second == y - 1) {
      runs.back().second = y;
    } else {
      runs.emplace_back(y, y);
    }
  }
  return runs;
}

TEST_F(TextElement, LinesPrintAsSeparateBandsScaledAsOneBlock) {
  render(R"({"type": "text", "x": 10, "y": 10, "width": 300, "height": 250, "content": "HHHH\nHHHH"})");

  const std::vector<std::pair<int, int>> bands = inked_row_runs(label);
  ASSERT_EQ(bands.size(), 2u);
  // Equal lines of capitals: equal bands, the gap between them the line spacing's 4 pixels
  // plus the space above the capitals, scaled down.
  EXPECT_NEAR(bands[0].second - bands[0].first, bands[1].second - bands[1].first, 1);
  // At least two clear rows separate the lines, so they print as two bands.
  EXPECT_GT(bands[1].first - bands[0].second, 1);
  EXPECT_TRUE(inked_only_inside_box());
}

}  // namespace
}  // namespace labeld::renderer
