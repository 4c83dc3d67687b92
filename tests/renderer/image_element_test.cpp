/*
 * Tests render_image_element, which reads an image element's src as a base64 data URL and decodes
 * the picture. It turns the picture upright by its EXIF orientation and runs it through the
 * fitting stages, returning a paste that paste_element blends onto the label. The ImageElement
 * fixture keeps a 20x40 label at grey 100 and a log capture. Its render helper builds an
 * ElementJob with element index 2, default geometry and a 9x1 box unless told otherwise. Cases
 * check the logged steps and drawn pixels, which sources are skipped with a warning and which
 * fail, the exception kind and text for each bad payload, lenient base64 reading, EXIF handling,
 * and memory charged for scaled images.
 */
#include "renderer/image_element.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "core/memory_budget.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/request_memory.hpp"
#include "support/base64_encode.hpp"
#include "support/log_capture.hpp"
#include "support/picture_fixtures.hpp"

namespace labeld::renderer {
namespace {

using namespace testing_support;
using log::Level;
using log::Record;
using testing_support::base64;

// An image element whose source is `src`.
std::string json_text_element(const std::string& src) { return R"({"type": "image", "src": ")" + src + R"("})"; }

// Quotes text as a JSON string without escaping, so callers pass no quote or backslash other than
// deliberate JSON escapes such as \n.
std::string json_text(std::string_view text) {
  std::string quoted = "\"";
  quoted.append(text);
  quoted += '"';
  return quoted;
}

// A 9 x 1 palette picture: three opaque black, three fully transparent, three opaque black.
const std::string STRIPES_PNG =
    png_file(ihdr(9, 1, 8, 3), png_chunk("PLTE", bytes({0, 0, 0, 0, 0, 0})) + png_chunk("tRNS", bytes({255, 0})),
             {bytes({0, 0, 0, 1, 1, 1, 0, 0, 0})});
// The palette picture as a PNG data URL, the form the renderer reads.
const std::string STRIPES_URL = "data:image/png;base64," + base64(STRIPES_PNG);

class ImageElement : public ::testing::Test {
 protected:
  // Any pixel still at this value was not touched by the paste.
  static constexpr int LABEL_GREY = 100;
  raster::GreyImage label{20, 40, LABEL_GREY};
  testing_support::LogCapture capture;

  // Draws an element whose `src` is the given JSON text, with the default node scale
  // and rotation, into `box`.
  void render(const std::string& src_json, ElementBox box = {0, 0, 9, 1}) {
    // Static so the pointers placed in the job outlive every call.
    static const JsonValue ZERO(0);
    static const JsonValue ONE(1);
    const std::optional<JsonDocument> element =
        parse_json(src_json.empty() ? "{}" : "{\"type\": \"image\", \"src\": " + src_json + "}");
    ASSERT_TRUE(element) << src_json;
    // Index 2 is what appears as element 2 in the expected log lines.
    const ElementJob job{2, *element, {&ZERO, &ZERO, &ONE, &ONE, &ONE, &ONE, &ZERO}, box, 1.0, 1.0};
    paste_element(label, render_image_element(job));
  }

  std::vector<std::string> messages() const {
    std::vector<std::string> lines;
    for (const Record& record : capture.records()) lines.push_back(record.message);
    return lines;
  }

  // Grey value of one label pixel.
  int at(int x, int y) const { return *label.at(x, y); }
};

// A small photo turned and enlarged into a large box is filtered straight from its rows; the
// scaled image it makes is charged like any other, so one the machine cannot hold is refused
// before it is taken, and one it can is held by the request until it is blended.
TEST_F(ImageElement, ATurnedPhotoChargesItsScaledImage) {
  constexpr std::int64_t MIB = std::int64_t{1} << 20;
  // A 16x12 JPEG turned 30 degrees. The budget admits 8 MiB for the request, and RequestMemory
  // starts out holding that claim, so held() begins at 8 MiB.
  JpegLayout layout;
  layout.width = 16;
  layout.height = 12;
  const std::optional<JsonDocument> element =
      parse_json(json_text_element("data:image/jpeg;base64," + base64(flat_jpeg(layout, {200, 30, 30}))));
  ASSERT_TRUE(element);
  static const JsonValue ZERO(0);
  static const JsonValue ONE(1);
  static const JsonValue SLANT(30);
  MemoryBudget budget(64 * MIB);
  const MemoryBudget::Claim admitted(budget, 8 * MIB);
  RequestMemory memory(admitted, 8 * MIB, 384 * MIB);
  // Builds the same element for a square box of the given side, with memory charged to the
  // request.
  const auto job = [&](std::int64_t side) {
    return ElementJob{2,
                      *element,
                      {&ZERO, &ZERO, &ONE, &ONE, &ONE, &ONE, &SLANT},
                      {0, 0, side, side},
                      1.0,
                      1.0,
                      RenderContext{nullptr, &memory}};
  };
  try {
    // An 8000x8000 box is refused with a message naming the element, and held() is still exactly 8
    // MiB afterwards.
    render_image_element(job(8000));
    FAIL() << "not refused";
  } catch (const std::runtime_error& failure) {
    EXPECT_TRUE(std::string(failure.what()).starts_with("the scaled image of Image element 2 needs about "))
        << failure.what();
  }
  EXPECT_EQ(memory.held(), 8 * MIB);
  // A 1000x1000 box is accepted, and its scaled image stays charged while the paste exists.
  std::optional<ElementPaste> paste = render_image_element(job(1000));
  ASSERT_TRUE(paste);
  EXPECT_GT(memory.held(), 8 * MIB);
  // Destroying the paste hands the charge back, leaving only the admitted 8 MiB.
  paste.reset();
  EXPECT_EQ(memory.held(), 8 * MIB);
}

TEST_F(ImageElement, DrawsThePictureThroughItsAlphaAndLogsEachStep) {
  render(json_text(STRIPES_URL));

  // The EXIF step is logged even though this PNG has no EXIF. Then come the decoded size, the five
  // fitting stages and the success line.
  const std::vector<Record> expected = {
      {Level::info, "Applied EXIF transpose to image."},
      {Level::info, " Original Image Size: 9x1"},
      {Level::info, " Image element 2 (After Konva scale): 9x1"},
      {Level::info, " Image element 2 (After rotation of stretched): 9x1"},
      {Level::info, " Image element 2 (Cropped after rotation): 9x1"},
      {Level::info, " Image element 2 (Proportionally scaled content): 9x1"},
      {Level::info, " Image element 2 (Final pasted to target canvas size): 9x1"},
      {Level::info, "Image element successfully rendered and pasted."},
  };
  EXPECT_EQ(capture.records(), expected);
  // The palette entries made transparent leave the label as it was.
  const std::vector<int> row = {at(0, 0), at(2, 0), at(3, 0), at(5, 0), at(6, 0), at(8, 0), at(9, 0)};
  EXPECT_EQ(row, (std::vector<int>{0, 0, LABEL_GREY, LABEL_GREY, 0, 0, LABEL_GREY}));
}

TEST_F(ImageElement, UnusableSourceIsSkippedWithAWarning) {
  // Everything from the comma on, so the variants below can swap the prefix in front of a valid
  // payload.
  const std::string payload = STRIPES_URL.substr(STRIPES_URL.find(','));
  // Empty and false-like values, a missing src, and strings with an upper-case scheme, a non-image
  // media type, a leading space or an http URL all warn and draw nothing.
  for (const std::string& src :
       {std::string(), std::string("null"), std::string("false"), std::string("0"), std::string("0.0"),
        std::string("\"\""), std::string("[]"), std::string("{}"), json_text("DATA:image/png;base64" + payload),
        json_text("data:application/octet-stream;base64" + payload), json_text(" " + STRIPES_URL),
        json_text("https://example.org/logo.png")}) {
    // A fresh capture for each source, so each one is checked for exactly one warning.
    const testing_support::LogCapture element_capture;
    render(src);
    const std::vector<Record> expected = {{Level::warning, "Image element 2 missing valid image data."}};
    EXPECT_EQ(element_capture.records(), expected) << src;
  }
  EXPECT_EQ(label, raster::GreyImage(20, 40, LABEL_GREY));
}

TEST_F(ImageElement, SourceOfAnotherKindIsAGeneralFailure) {
  // Unlike the skipped values above, true, nonzero numbers, NaN and non-empty arrays or objects
  // are not treated as missing. They throw, though not as value_error, and log nothing.
  for (const char* src : {"true", "5", "NaN", "[1]", "{\"a\": 1}"}) {
    try {
      render(src);
      ADD_FAILURE() << src << " drawn";
    } catch (const value_error& e) {
      ADD_FAILURE() << src << ": value error " << e.what();
    } catch (const std::exception&) {
    }
  }
  EXPECT_TRUE(capture.records().empty());
}

TEST_F(ImageElement, BadPayloadsFailWithTheirDescriptions) {
  const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"4\" height=\"4\"/>";
  // Base64 decoding errors are value_error. A missing comma and an empty, unrecognised or
  // truncated picture are runtime_error. Each case carries its exact text.
  const struct {
    const char* name;
    std::string src;
    bool value_error;
    std::string description;
  } cases[] = {
      {"no comma", "data:image/png;base64", false, "list index out of range"},
      {"empty payload", "data:image/png;base64,", false, "cannot identify image file <in-memory data of 0 bytes>"},
      {"SVG document", "data:image/svg+xml;base64," + base64(svg), false,
       "cannot identify image file <in-memory data of " + std::to_string(svg.size()) + " bytes>"},
      {"eleven characters", "data:image/png;base64,iVBORw0KGgo", true, "Incorrect padding"},
      {"five characters", "data:image/png;base64,iVBOR", true,
       "Invalid base64-encoded string: number of data characters (5) cannot be 1 more than a multiple of 4"},
      {"accented letter", "data:image/png;base64,iVBOR\xC3\xA9w0KGgo=", true,
       "string argument should contain only ASCII characters"},
      {"damaged PNG", "data:image/png;base64," + base64(STRIPES_PNG.substr(0, 50)), false,
       "PNG data ends before the image is complete"},
  };
  // value_error is caught before runtime_error so the kind can be checked against the case.
  for (const auto& c : cases) {
    try {
      render(json_text(c.src));
      ADD_FAILURE() << c.name << ": drawn";
    } catch (const value_error& e) {
      EXPECT_TRUE(c.value_error) << c.name;
      EXPECT_EQ(e.what(), c.description) << c.name;
    } catch (const std::runtime_error& e) {
      EXPECT_FALSE(c.value_error) << c.name;
      EXPECT_EQ(e.what(), c.description) << c.name;
    }
  }
  // A failing payload logs nothing and leaves the label untouched.
  EXPECT_TRUE(capture.records().empty());
  EXPECT_EQ(label, raster::GreyImage(20, 40, LABEL_GREY));
}

TEST_F(ImageElement, PayloadIsReadLeniently) {
  render(json_text(STRIPES_URL));
  const raster::GreyImage clean = label;

  // A byte after the end of the PNG is ignored by the decoder, and makes the payload end
  // in padding, after which the decoding stops.
  const std::string payload = base64(STRIPES_PNG + std::string(STRIPES_PNG.size() % 3 == 0 ? 1 : 0, '\0'));
  ASSERT_EQ(payload.back(), '=');
  std::string wrapped;
  // Breaks the payload every 76 characters with a JSON \n escape, so the decoded src carries real
  // line breaks.
  for (std::size_t at = 0; at < payload.size(); at += 76) wrapped += payload.substr(at, 76) + "\\n";
  const std::string padded_url = "data:image/png;base64," + payload;
  // Without padding, three more characters would leave an open group.
  const std::string unpadded_url =
      "data:image/png;base64," + base64(STRIPES_PNG + std::string((3 - STRIPES_PNG.size() % 3) % 3, '\0'));
  for (const std::string& src :
       {"data:image/png;base64," + wrapped, padded_url + "trailing text", unpadded_url + ",abc",
        unpadded_url + ",abc,def", "data:image/jpeg;base64," + payload}) {
    // Each source starts from a fresh label and must draw exactly what the clean URL drew.
    label = raster::GreyImage(20, 40, LABEL_GREY);
    render(json_text(src));
    EXPECT_EQ(label, clean) << src;
  }
}

// A 40 x 20 photograph, left half black and right half white, taken turned: orientation 6
// puts the black half on top.
TEST_F(ImageElement, JpegUnderAPngMediaTypeIsTurnedUprightByItsExif) {
  JpegLayout layout;
  layout.width = 40;
  layout.height = 20;
  // An APP1 EXIF segment carrying orientation 6.
  layout.markers = {{JPEG_APP0 + 1, EXIF_HEADER + tiff_with_orientation(6)}};
  std::vector<unsigned char> pixels;
  for (int y = 0; y < 20; ++y) {
    for (int x = 0; x < 40; ++x) pixels.insert(pixels.end(), 3, x < 20 ? 0 : 255);
  }
  // The JPEG is still decoded under a PNG media type. The 20x40 box matches the upright size, so
  // no scaling blurs the halves.
  render(json_text("data:image/png;base64," + base64(jpeg_file(layout, pixels))), {0, 0, 20, 40});

  const auto lines = messages();
  ASSERT_GE(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Applied EXIF transpose to image.");
  EXPECT_EQ(lines[1], " Original Image Size: 20x40");
  // The thresholds allow for JPEG error: the top is near black and the bottom near white.
  EXPECT_LT(at(10, 5), 64);
  EXPECT_GT(at(10, 35), 192);
}

TEST_F(ImageElement, MalformedExifIsOnlyWarnedAbout) {
  // An eXIf chunk whose contents are not valid EXIF, added to the striped palette PNG.
  const std::string png = png_file(ihdr(9, 1, 8, 3),
                                   png_chunk("PLTE", bytes({0, 0, 0, 0, 0, 0})) + png_chunk("tRNS", bytes({255, 0})) +
                                       png_chunk("eXIf", "MM\0*garbage"),
                                   {bytes({0, 0, 0, 1, 1, 1, 0, 0, 0})});
  render(json_text("data:image/png;base64," + base64(png)));

  const std::vector<Record> records = capture.records();
  ASSERT_GE(records.size(), 2u);
  EXPECT_EQ(records[0].level, Level::warning);
  // The warning carries a reason after the fixed prefix. Rendering then goes on as usual, and the
  // picture still draws.
  EXPECT_TRUE(records[0].message.starts_with("Failed to apply EXIF transpose: ")) << records[0].message;
  EXPECT_GT(records[0].message.size(), std::string("Failed to apply EXIF transpose: ").size());
  EXPECT_EQ(records[1].message, " Original Image Size: 9x1");
  EXPECT_EQ(records.back().message, "Image element successfully rendered and pasted.");
  EXPECT_EQ(at(0, 0), 0);
}

TEST_F(ImageElement, FullyTransparentPictureLeavesTheLabelUnchanged) {
  // A 3x2 RGBA PNG whose bytes are all zero, so every pixel is fully transparent.
  const std::string png = png_file(ihdr(3, 2, 8, 6), "", {std::string(12, '\0'), std::string(12, '\0')});
  render(json_text("data:image/png;base64," + base64(png)), {2, 3, 10, 10});

  const auto lines = messages();
  // The empty-content warning is logged, yet the element still reports success and the label stays
  // unchanged.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      " Image element 2 content_bbox is empty after rotation. Using transparent 1x1 image."),
            lines.end());
  EXPECT_EQ(lines.back(), "Image element successfully rendered and pasted.");
  EXPECT_EQ(label, raster::GreyImage(20, 40, LABEL_GREY));
}

}  // namespace
}  // namespace labeld::renderer
