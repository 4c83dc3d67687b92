// A printer that takes nothing must not let prints pile up in memory: the queue holds a
// bounded number of bytes, refuses prints beyond it, and takes them again once the printer
// has read what waits.

#include <chrono>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "load/printed_jobs.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using std::chrono::seconds;

const std::string SMALL_BLANK =
    R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
    R"( "elements": []})";

HttpAnswer print(const std::string& design) {
  return send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", design), seconds(60));
}

std::size_t history_tasks(const ServiceProcess& service) {
  std::size_t tasks = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(service.work_dir() / "history")) {
    ++tasks;
  }
  return tasks;
}

TEST(PrintQueueBound, APrinterThatTakesNothingFillsTheQueueOnlyToItsBound) {
  ServiceOptions options;
  options.printer_fifo = true;  // nobody opens it to read: the worker waits on its first job
  ServiceProcess service(options);

  // The worker holds the first job; two more fit the 16 MiB the queue may hold.
  int queued = 0;
  HttpAnswer refused;
  for (int attempt = 0; attempt < 12; ++attempt) {
    HttpAnswer answer = print(METRE_SQUARE_BLANK);
    if (answer.status != 200) {
      refused = std::move(answer);
      break;
    }
    ++queued;
  }
  EXPECT_EQ(queued, 3);
  EXPECT_EQ(refused.status, 500);
  EXPECT_TRUE(refused.body.starts_with(R"({"message":"Server internal error: the print queue is full: )"))
      << refused.body;
  EXPECT_EQ(history_tasks(service), 3u) << "a refused print leaves no history task";

  PrinterFifoReader printer(service.printer_device_path());
  EXPECT_TRUE(printer.wait_for_jobs(3, seconds(60)));
  EXPECT_EQ(print(SMALL_BLANK).status, 200);
  EXPECT_TRUE(printer.wait_for_jobs(4, seconds(20)));
  EXPECT_EQ(printer.stray_bytes(), 0u);
}

}  // namespace
}  // namespace labeld
