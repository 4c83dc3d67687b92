// Pictures built to cost the service memory or time: a few kilobytes that declare a huge
// picture, a progressive JPEG whose scans repeat the work, and several large pictures at
// once. The service must answer each as before while its peak memory stays small.

#include <future>
#include <iostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "support/base64_encode.hpp"
#include "support/http_client.hpp"
#include "support/picture_fixtures.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using namespace testing_support;

constexpr long MIB = 1024;  // in KiB, as /proc gives sizes

std::string image_design(const std::string& picture, double scale = 1, int rotation = 0) {
  const std::string node_scale = std::to_string(scale);
  return R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
         R"( "elements": [{"type": "image", "x": 0, "y": 0, "width": 400, "height": 300, "scaleX": )" +
         node_scale + R"(, "scaleY": )" + node_scale + R"(, "rotation": )" + std::to_string(rotation) +
         R"(, "src": "data:image/png;base64,)" + base64(picture) + R"("}]})";
}

HttpAnswer print(const std::string& design) {
  return send_raw(authorised_request("POST", "/print_label_wysiwyg", design), 5000, std::chrono::seconds(60));
}

std::string canvas_refusal(const std::string& size) {
  return R"({"message":"Server internal error: Element canvas size )" + size +
         R"json( pixels is beyond the supported maximum (32768 pixels per side,)json"
         R"json( 80000000 pixels in all)","status":"error"})json"
         "\n";
}

// Each is refused as the element canvas cap refuses it, before its pixels take memory:
// a whole decode would take hundreds of megabytes.
TEST(HostilePictures, AreRefusedBeforeTheyTakeMemoryOrTime) {
  ServiceProcess service;
  const struct {
    std::string name;
    std::string design;
    std::string reply;
    std::string last_log_line;  // the fit chain's lines up to the refusal, as after a whole decode
  } cases[] = {
      {"PNG of 9000 x 9000 black pixels", image_design(black_png(9000, 9000)), canvas_refusal("9000x9000"),
       " - INFO -  Original Image Size: 9000x9000\n"},
      {"PNG of 8000 x 8000 black pixels turned by 45 degrees", image_design(black_png(8000, 8000), 1, 45),
       canvas_refusal("11314x11314"), " - INFO -  Image element 0 (After Konva scale): 8000x8000\n"},
      {"JPEG of a few hundred bytes declaring 2298 x 65288",
       image_design(with_jpeg_size(grey_jpeg(16, 16, false), 2298, 65288)), canvas_refusal("2298x65288"),
       " - INFO -  Original Image Size: 2298x65288\n"},
      // Stored 13000 x 7000 and turned upright by its orientation: refused at the upright size.
      {"progressive JPEG declaring 13000 x 7000, orientation 6",
       image_design(with_jpeg_size(grey_jpeg(16, 16, true, tiff_with_orientation(6)), 13000, 7000)),
       canvas_refusal("7000x13000"), " - INFO -  Original Image Size: 7000x13000\n"},
      {"progressive JPEG whose last scan is sent 100 times more",
       image_design(with_last_scan_repeated(grey_jpeg(2000, 2000, true), 100)),
       R"({"message":"Server internal error: JPEG scans would decode its blocks more than 32 times over, far more )"
       R"(work than any photo needs","status":"error"})"
       "\n",
       ""},
  };
  for (const auto& c : cases) {
    reset_peak_resident(service.pid());
    const long before = process_status_kib(service.pid(), "VmRSS");
    const std::size_t log_before = service.log_file().size();
    const HttpAnswer answer = print(c.design);
    EXPECT_EQ(answer.status, 500) << c.name;
    EXPECT_EQ(answer.body, c.reply) << c.name;
    EXPECT_LT(process_status_kib(service.pid(), "VmHWM") - before, 32 * MIB) << c.name;
    if (c.last_log_line.empty()) continue;
    const std::string log = service.log_file().substr(log_before);
    const std::size_t failure = log.find(" - ERROR - Error processing WYSIWYG print request (Internal Error): ");
    ASSERT_NE(failure, std::string::npos) << c.name << log;
    EXPECT_TRUE(log.substr(0, log.rfind('\n', failure) + 1).ends_with(c.last_log_line)) << c.name << log;
  }
}

// Pictures that do print, shrunk by their node scale, but take 100 MB each decoded and as
// much again while shrunk: printed at once, they are drawn one after the other.
TEST(HostilePictures, LargePicturesSentAtOnceAreDecodedInTurn) {
  ServiceProcess service;
  const std::string design = image_design(black_png(5000, 5000), 0.25);
  reset_peak_resident(service.pid());
  const long before = process_status_kib(service.pid(), "VmRSS");
  std::vector<std::future<HttpAnswer>> answers;
  for (int client = 0; client < 4; ++client) answers.push_back(std::async(std::launch::async, print, design));
  for (auto& answer : answers) EXPECT_EQ(answer.get().status, 200);
  const long peak = process_status_kib(service.pid(), "VmHWM") - before;
  std::cout << "four large pictures at once: " << peak << " KiB\n";
  EXPECT_LT(peak, 300 * MIB);
}

}  // namespace
}  // namespace labeld
