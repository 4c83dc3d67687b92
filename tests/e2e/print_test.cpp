// A label printed through the running service, found again in the history and re-printed.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <iterator>
#include <regex>
#include <thread>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;

const std::string BLANK_DESIGN =
    R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
    R"( "elements": [], "copies": 2})";

HttpAnswer authorised(std::string_view method, std::string_view target, std::string_view body = {},
                      std::vector<std::pair<std::string, std::string>> headers = {}) {
  headers.emplace_back("Authorization", basic_auth("admin", TEST_PASSWORD));
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  return send_raw(make_request(method, target, headers, body));
}

std::string wait_for_printed(const ServiceProcess& service, std::size_t bytes) {
  for (int attempt = 0; attempt < 500; ++attempt) {
    std::string printed = service.printed_bytes();
    if (printed.size() >= bytes) return printed;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return service.printed_bytes();
}

// Waits until the device holds what `done` accepts; gives what it holds after five seconds.
template <typename Done>
std::string wait_for_printed_until(const ServiceProcess& service, Done done) {
  std::string printed = service.printed_bytes();
  for (int attempt = 0; attempt < 500 && !done(printed); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    printed = service.printed_bytes();
  }
  return printed;
}

// The program a re-print of the task of `printed` sends: the same dots, with the PRINT line
// straight after the last row and one copy.
std::string reprint_program(const std::string& printed) {
  return printed.substr(0, printed.rfind("\r\nPRINT ")) + "PRINT 1\r\n";
}

// Waits for the re-print of the task of `printed` and tells whether it came byte for byte.
::testing::AssertionResult reprint_arrives(const ServiceProcess& service, const std::string& printed) {
  const std::string expected = reprint_program(printed);
  const std::string reprinted =
      wait_for_printed_until(service, [&](const std::string& bytes) { return bytes == expected; });
  // Not shown: a failure message of ten thousand bitmap bytes helps nobody.
  if (reprinted == expected) return ::testing::AssertionSuccess();
  return ::testing::AssertionFailure() << "the device holds " << reprinted.size() << " bytes, expected "
                                       << expected.size();
}

std::vector<std::string> task_folders(const ServiceProcess& service) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(service.work_dir() / "history")) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

TEST(Printing, BlankLabelReachesThePrinterAndTheHistory) {
  ServiceProcess service;
  const HttpAnswer answer = authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN);
  ASSERT_EQ(answer.status, 200) << answer.body;
  EXPECT_EQ(answer.header("Content-Type"), "application/json");
  EXPECT_EQ(answer.body,
            "{\"message\":\"\\u6807\\u7b7e\\u6253\\u5370\\u4efb\\u52a1\\u5df2\\u6210\\u529f\\u53d1\\u9001\\u5230"
            "\\u961f\\u5217 (TSPL Mode)\\u3002\",\"status\":\"success\"}\n");

  const std::string printed = wait_for_printed(service, 9691);
  ASSERT_EQ(printed.size(), 9691u);
  EXPECT_TRUE(printed.starts_with("SIZE 40 mm,30 mm\r\nGAP 2 mm,0 mm\r\n"));
  EXPECT_TRUE(printed.ends_with("\r\nPRINT 2\r\n"));

  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 1u);
  EXPECT_TRUE(std::regex_match(tasks[0], std::regex(R"(wysiwyg_\d{8}_\d{6})")));
  const std::string stamp = tasks[0].substr(8);
  EXPECT_TRUE(fs::exists(service.work_dir() / "history" / tasks[0] / ("label_preview__" + stamp + ".png")));
  EXPECT_TRUE(fs::exists(service.work_dir() / "history" / tasks[0] / "metadata.json"));
  EXPECT_TRUE(fs::exists(service.work_dir() / "static/uploads" / ("debug_rendered__" + stamp + ".png")));
}

TEST(Printing, HistoryListsTasksAndReprintSendsTheSameDots) {
  ServiceProcess service;
  ASSERT_EQ(authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN).status, 200);
  const std::string first = wait_for_printed(service, 9691);
  ASSERT_EQ(first.size(), 9691u);

  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 1u);
  const HttpAnswer page = authorised("GET", "/history");
  ASSERT_EQ(page.status, 200);
  const std::string preview_url = "/static/history/" + tasks[0] + "/label_preview__" + tasks[0].substr(8) + ".png";
  EXPECT_NE(page.body.find(preview_url), std::string::npos) << page.body;

  // The preview is served with caching validators and ranges.
  const HttpAnswer preview = authorised("GET", preview_url);
  ASSERT_EQ(preview.status, 200);
  EXPECT_EQ(preview.header("Content-Type"), "image/png");
  const std::string etag = preview.header("ETag").value_or("");
  ASSERT_FALSE(etag.empty());
  EXPECT_EQ(authorised("GET", preview_url, {}, {{"If-None-Match", etag}}).status, 304);
  const HttpAnswer part = authorised("GET", preview_url, {}, {{"Range", "bytes=0-9"}});
  EXPECT_EQ(part.status, 206);
  EXPECT_EQ(part.body, preview.body.substr(0, 10));

  const HttpAnswer reprint = authorised("GET", "/reprint/" + tasks[0]);
  ASSERT_EQ(reprint.status, 200) << reprint.body;
  EXPECT_EQ(reprint.body.find_first_of("\x80\xff"), std::string::npos);
  // The device is opened for writing anew for each job, so it now holds the re-print alone.
  EXPECT_TRUE(first.ends_with("\r\nPRINT 2\r\n"));
  EXPECT_TRUE(reprint_arrives(service, first));

  EXPECT_EQ(authorised("GET", "/reprint/%2E%2E").status, 404);
  EXPECT_EQ(authorised("GET", "/reprint/" + std::string(300, 'a')).status, 404) << "a name too long to look up";
  EXPECT_EQ(authorised("GET", "/static/history/%2E%2E/metadata.json").status, 404);
}

// The printer unplugged after a print: neither a new print nor a re-print of that task is
// answered as a success, and each answer names the device.
TEST(Printing, WithoutThePrinterPrintAndReprintAnswerAFailure) {
  ServiceProcess service;
  ASSERT_EQ(authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN).status, 200);
  ASSERT_EQ(wait_for_printed(service, 9691).size(), 9691u);
  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 1u);
  fs::remove(service.printer_device_path());

  const HttpAnswer print = authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN);
  EXPECT_EQ(print.status, 500);
  EXPECT_NE(print.body.find("'/dev/usb/lp0' does not exist"), std::string::npos) << print.body;
  const HttpAnswer reprint = authorised("GET", "/reprint/" + tasks[0]);
  EXPECT_EQ(reprint.status, 500);
  EXPECT_NE(reprint.body.find("'/dev/usb/lp0' does not exist"), std::string::npos) << reprint.body;
  EXPECT_EQ(task_folders(service).size(), 1u);
}

// The reference designs, each printed and then re-printed from its history task: the second
// job carries the first one's dots, byte for byte.
TEST(Printing, ReferenceDesignsReprintTheDotsTheyPrinted) {
  const fs::path workloads = LABELD_WORKLOADS;
  ServiceProcess service;
  for (const char* name : {"W1", "W2", "W3", "W4", "W5"}) {
    SCOPED_TRACE(name);
    const std::string design = read_file(workloads / (std::string(name) + ".json"));
    ASSERT_TRUE(design.ends_with("\"copies\": 1}")) << "one copy, so both jobs end with PRINT 1";
    const std::vector<std::string> before = task_folders(service);
    const HttpAnswer answer = authorised("POST", "/print_label_wysiwyg", design);
    ASSERT_EQ(answer.status, 200) << answer.body;
    const std::string printed =
        wait_for_printed_until(service, [](const std::string& bytes) { return bytes.ends_with("\r\nPRINT 1\r\n"); });
    ASSERT_TRUE(printed.ends_with("\r\nPRINT 1\r\n"));

    std::vector<std::string> added;
    std::ranges::set_difference(task_folders(service), before, std::back_inserter(added));
    ASSERT_EQ(added.size(), 1u);
    ASSERT_EQ(authorised("GET", "/reprint/" + added[0]).status, 200);
    EXPECT_TRUE(reprint_arrives(service, printed));
  }
}

TEST(Printing, BadDesignsAnswerTheirReplyAndLeaveNoFiles) {
  ServiceProcess service;
  const HttpAnswer not_json =
      send_raw(make_request("POST", "/print_label_wysiwyg",
                            {{"Authorization", basic_auth("admin", TEST_PASSWORD)}, {"Content-Type", "text/plain"}},
                            BLANK_DESIGN));
  EXPECT_EQ(not_json.status, 500);
  EXPECT_NE(not_json.body.find(
                "400 Bad Request: The browser (or proxy) sent a request that this server could not understand."),
            std::string::npos)
      << not_json.body;

  const HttpAnswer negative = authorised(
      "POST", "/print_label_wysiwyg",
      R"({"label_width_mm": -10, "label_height_mm": 30, "canvas_width_front": 1, "canvas_height_front": 1})");
  EXPECT_EQ(negative.status, 500);
  EXPECT_NE(negative.body.find("Server internal error: Font error - Width and height must be >= 0"), std::string::npos)
      << negative.body;

  const HttpAnswer huge = authorised(
      "POST", "/print_label_wysiwyg",
      R"({"label_width_mm": 100000, "label_height_mm": 100000, "canvas_width_front": 1, "canvas_height_front": 1})");
  EXPECT_EQ(huge.status, 500);
  EXPECT_TRUE(task_folders(service).empty());
  EXPECT_EQ(authorised("GET", "/history").status, 200) << "the service still serves";
}

// A job the printer refuses after the print was queued (the device on a full file system
// takes the open, not the bytes) shows on its task's card, with the reason.
TEST(History, AJobThatFailedAtThePrinterShowsOnItsCard) {
  ServiceProcess service;
  fs::remove(service.printer_device_path());
  fs::create_symlink("/dev/full", service.printer_device_path());
  ASSERT_EQ(authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN).status, 200);
  ASSERT_TRUE(service.wait_for_log("❌ 写入打印机时发生未知错误: [Errno 28] No space left on device"));
  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 1u);
  const fs::path outcome = service.work_dir() / "history" / tasks[0] / "print_outcome.json";
  for (int attempt = 0; attempt < 500 && !fs::exists(outcome); ++attempt) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }

  const HttpAnswer page = authorised("GET", "/history");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<strong>打印失败</strong><span class=\"task-failure-reason\">[Errno 28] No space left on "
                           "device</span>"),
            std::string::npos)
      << page.body;
}

// A damaged record hides only its own task: the page answers 200 with every other print,
// the log names the task, and re-print of it keeps its own answer.
TEST(History, ADamagedRecordIsLeftOutOfAnOtherwiseWholePage) {
  ServiceProcess service;
  for (int print = 0; print < 2; ++print)
    ASSERT_EQ(authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN).status, 200);
  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 2u);
  const fs::path record = service.work_dir() / "history" / tasks[0] / "metadata.json";
  fs::resize_file(record, fs::file_size(record) / 2);

  const HttpAnswer page = authorised("GET", "/history");
  EXPECT_EQ(page.status, 200);
  const auto listed = [&](const std::string& task) {
    return page.body.find("<p class=\"task-id\">" + task + "</p>") != std::string::npos;
  };
  EXPECT_TRUE(listed(tasks[1]));
  EXPECT_FALSE(listed(tasks[0]));
  EXPECT_TRUE(service.wait_for_log(" - WARNING - History: task " + tasks[0] + " is left out of the page: history/" +
                                   tasks[0] + "/metadata.json is not JSON"))
      << service.log_file();
  EXPECT_EQ(authorised("GET", "/reprint/" + tasks[0]).status, 500);
}

// The page reads of each record only what it shows: records whose design carries a member
// of a million items, which no page shows, cost it next to nothing.
TEST(History, RecordsWithAMillionItemUnusedMemberCostThePageLittleMemory) {
  ServiceProcess service;
  ASSERT_EQ(authorised("POST", "/print_label_wysiwyg", BLANK_DESIGN).status, 200);
  const auto tasks = task_folders(service);
  ASSERT_EQ(tasks.size(), 1u);
  const fs::path task = service.work_dir() / "history" / tasks[0];
  std::string pad = "[{}";
  for (int item = 1; item < 1'000'000; ++item) pad += ",{}";
  pad += "]";
  const std::string record = read_file(task / "metadata.json");
  const std::string padded = record.substr(0, record.find("\"elements\": []")) +
                             R"("elements": [{"type": "text", "pad": )" + pad + "}]" +
                             record.substr(record.find("\"elements\": []") + 14);
  for (int copy = 2; copy <= 4; ++copy) {
    const fs::path folder = service.work_dir() / "history" / (tasks[0] + "_" + std::to_string(copy));
    fs::create_directories(folder);
    std::ofstream(folder / "metadata.json", std::ios::binary) << padded;
  }

  reset_peak_resident(service.pid());
  const long before = process_status_kib(service.pid(), "VmRSS");
  const HttpAnswer page = authorised("GET", "/history");
  ASSERT_EQ(page.status, 200);
  EXPECT_NE(page.body.find("<dd>1 个</dd>"), std::string::npos);
  const long peak = process_status_kib(service.pid(), "VmHWM") - before;
  std::cout << "history page over three records with a million-item member: " << peak << " KiB\n";
  EXPECT_LT(peak, 16 * 1024);
}

}  // namespace
}  // namespace labeld
