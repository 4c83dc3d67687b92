// A design with every kind of element, printed through the running service: each element
// must land in its box the right way up, and the whole preview must stay close to the one
// a person checked by eye (tests/e2e/expected/full_design_preview.png).

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>

#include "raster/convert.hpp"
#include "raster/picture.hpp"
#include "support/base64_encode.hpp"
#include "support/http_client.hpp"
#include "support/picture_fixtures.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;
using raster::GreyImage;
using namespace testing_support;

// Stored sideways: the left half dark, the right half light. Orientation 6 turns it a
// quarter clockwise for display, so upright the top is dark and the bottom light.
std::string sideways_photo() {
  JpegLayout layout;
  layout.width = 120;
  layout.height = 80;
  layout.quality = 95;
  layout.markers = {{JPEG_APP0 + 1, EXIF_HEADER + tiff_with_orientation(6)}};
  std::vector<unsigned char> pixels;
  for (int y = 0; y < layout.height; ++y) {
    for (int x = 0; x < layout.width; ++x) {
      const unsigned char v = x < layout.width / 2 ? 30 : 220;
      pixels.insert(pixels.end(), {v, v, v});
    }
  }
  return jpeg_file(layout, pixels);
}

// A 40 x 40 palette picture: a black ring six pixels wide round a transparent middle.
std::string ring_png() {
  std::vector<std::string> rows;
  for (int y = 0; y < 40; ++y) {
    std::string row;
    for (int x = 0; x < 40; ++x) {
      const bool ring = x < 6 || y < 6 || x >= 34 || y >= 34;
      row += static_cast<char>(ring ? 0 : 1);
    }
    rows.push_back(row);
  }
  const std::string palette = png_chunk("PLTE", bytes({0, 0, 0, 255, 0, 0}));
  const std::string alpha = png_chunk("tRNS", bytes({255, 0}));
  return png_file(ihdr(40, 40, 8, 3), palette + alpha, rows);
}

std::string design() {
  const std::string photo = "data:image/jpeg;base64," + base64(sideways_photo());
  const std::string ring = "data:image/png;base64," + base64(ring_png());
  // clang-format off
  return R"({"label_width_mm": 60, "label_height_mm": 40, "canvas_width_front": 600, "canvas_height_front": 400,)"
         R"( "copies": 1, "elements": [)"
         R"({"type": "text", "x": 20, "y": 20, "width": 300, "height": 50, "content": "Hello 你好 2024",)"
         R"( "fontSize": 32},)"
         R"({"type": "image", "x": 350, "y": 20, "width": 200, "height": 150, "src": ")" + photo + R"("},)"
         R"({"type": "image", "x": 20, "y": 200, "width": 120, "height": 120, "src": ")" + ring + R"("},)"
         R"({"type": "table", "id": "t1", "x": 200, "y": 200, "width": 350, "height": 150, "rows": 3, "cols": 2},)"
         R"({"type": "text", "x": 20, "y": 340, "width": 150, "height": 40, "content": "ROT",)"
         R"( "fontSize": 24, "rotation": 30}]})";
  // clang-format on
}

GreyImage decode(const std::string& png) { return raster::luma(raster::open_picture(png).image); }

// Share of black dots in the box [x0, x1) x [y0, y1).
double ink(const GreyImage& image, int x0, int y0, int x1, int y1) {
  int black = 0;
  for (int y = y0; y < y1; ++y) {
    for (int x = x0; x < x1; ++x) black += *image.at(x, y) == 0;
  }
  return static_cast<double>(black) / ((x1 - x0) * (y1 - y0));
}

class FullDesign : public ::testing::Test {
 protected:
  void SetUp() override {
    const std::string body = design();
    const HttpAnswer answer = send_raw(
        make_request("POST", "/print_label_wysiwyg",
                     {{"Authorization", basic_auth("admin", TEST_PASSWORD)}, {"Content-Type", "application/json"}},
                     body));
    ASSERT_EQ(answer.status, 200) << answer.body << service_.log_file();
    for (const auto& task : fs::directory_iterator(service_.work_dir() / "history")) {
      for (const auto& file : fs::directory_iterator(task.path())) {
        if (file.path().extension() == ".png") preview_png_ = read_file(file.path());
      }
    }
    ASSERT_FALSE(preview_png_.empty());
    preview_ = decode(preview_png_);
  }

  ServiceProcess service_;
  std::string preview_png_;
  GreyImage preview_;
};

TEST_F(FullDesign, EveryElementLandsInItsBox) {
  // 60 x 40 mm at 203 dpi.
  ASSERT_EQ(preview_.width, 479);
  ASSERT_EQ(preview_.height, 319);
  EXPECT_GT(ink(preview_, 16, 16, 255, 56), 0.05) << "text";
  // The photo, upright (portrait) and centred in its landscape box: 79 x 119 dots at x 319.
  EXPECT_GT(ink(preview_, 322, 20, 395, 70), 0.7) << "the top of the photo is dark";
  EXPECT_LT(ink(preview_, 322, 82, 395, 130), 0.3) << "the bottom of the photo is light";
  EXPECT_EQ(ink(preview_, 282, 20, 315, 130), 0.0) << "nothing beside the photo";
  // The ring: black frame, and its transparent middle leaves the label white.
  EXPECT_GT(ink(preview_, 17, 161, 27, 250), 0.8) << "left side of the ring";
  EXPECT_EQ(ink(preview_, 40, 185, 85, 230), 0.0) << "transparent middle";
  EXPECT_GT(ink(preview_, 160, 160, 440, 280), 0.02) << "table grid";
  EXPECT_GT(ink(preview_, 16, 268, 136, 310), 0.02) << "rotated text";
}

TEST_F(FullDesign, PreviewStaysCloseToTheCheckedOne) {
  const fs::path expected_path = fs::path(LABELD_E2E_EXPECTED_DIR) / "full_design_preview.png";
  if (std::getenv("LABELD_UPDATE_EXPECTED") != nullptr) std::ofstream(expected_path, std::ios::binary) << preview_png_;
  const GreyImage expected = decode(read_file(expected_path));
  ASSERT_EQ(expected.width, preview_.width);
  ASSERT_EQ(expected.height, preview_.height);
  // Dithering scatters single dots differently whenever a resampler weight changes, so
  // compare the ink of 8 x 8 blocks, not dot by dot.
  double worst = 0;
  for (int y = 0; y + 8 <= expected.height; y += 8) {
    for (int x = 0; x + 8 <= expected.width; x += 8) {
      worst = std::max(worst, std::abs(ink(expected, x, y, x + 8, y + 8) - ink(preview_, x, y, x + 8, y + 8)));
    }
  }
  EXPECT_LE(worst, 0.35);
}

}  // namespace
}  // namespace labeld
