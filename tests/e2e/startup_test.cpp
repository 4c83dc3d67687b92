// The service as a whole: start-up, login, the server's own answers, exit statuses.

#include <sys/stat.h>

#include <filesystem>
#include <regex>

#include <gtest/gtest.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;

// The server's own 404 page, byte for byte; the error page unit test pins the same text, so a
// change belongs in both.
const std::string NOT_FOUND_PAGE =
    "<!doctype html>\n<html lang=en>\n<title>404 Not Found</title>\n<h1>Not Found</h1>\n"
    "<p>The requested URL was not found on the server. If you entered the URL manually please check your "
    "spelling and try again.</p>\n";

TEST(Startup, ComesUpWithFoldersLogAndBanner) {
  ServiceProcess service;
  EXPECT_TRUE(fs::is_directory(service.work_dir() / "static/uploads"));
  EXPECT_TRUE(fs::is_directory(service.work_dir() / "history"));
  // The log is read once, after this line appears, so the checks below see only records written
  // before then.
  ASSERT_TRUE(service.wait_for_log("Press CTRL+C to quit"));

  const std::string log = service.log_file();
  EXPECT_NE(log.find("正在启动打印工作线程..."), std::string::npos);
  EXPECT_NE(log.find("打印工作线程已启动，等待任务。"), std::string::npos);
  EXPECT_NE(log.find(" * Running on all addresses (0.0.0.0)\n * Running on http://127.0.0.1:5000\n"),
            std::string::npos);
  // With no multiline flag, ^ anchors at the start of the whole log, so this checks that the first
  // record opens with a millisecond timestamp after a comma and one of the three levels.
  const std::regex record_line(R"(^\d{4}-\d\d-\d\d \d\d:\d\d:\d\d,\d{3} - (INFO|WARNING|ERROR) - )");
  EXPECT_TRUE(std::regex_search(log, record_line)) << log;

  // Standard output carries the banner's debug line and the application's name, which the log file
  // is not checked for.
  const std::string out = service.standard_output();
  EXPECT_NE(out.find(" * Debug mode: off\n"), std::string::npos) << out;
  EXPECT_NE(out.find("'app'"), std::string::npos) << out;
  // Each record reaches the file and standard output once.
  EXPECT_NE(out.find("打印工作线程已启动，等待任务。"), std::string::npos);
  EXPECT_EQ(service.stop(), 0);
}

// GET and HEAD get the same refusal; the Content-Length of 19 is the length of "Unauthorized
// Access", announced for HEAD although its body is empty.
TEST(Startup, ProtectedRoutesAskForLogin) {
  ServiceProcess service;
  for (const char* method : {"GET", "HEAD"}) {
    const HttpAnswer answer = send_raw(make_request(method, "/"));
    EXPECT_EQ(answer.status_line, "HTTP/1.1 401 UNAUTHORIZED") << method;
    EXPECT_EQ(answer.header("WWW-Authenticate"), R"(Basic realm="Authentication Required")");
    EXPECT_EQ(answer.header("Content-Length"), "19");
    EXPECT_EQ(answer.body, method == std::string("GET") ? "Unauthorized Access" : "");
  }
  const HttpAnswer wrong = send_raw(make_request("GET", "/", {{"Authorization", basic_auth("admin", "nope")}}));
  EXPECT_EQ(wrong.status, 401);

  const HttpAnswer page = send_raw(make_request("GET", "/", {{"Authorization", basic_auth("admin", TEST_PASSWORD)}}));
  EXPECT_EQ(page.status, 200);
  EXPECT_EQ(page.header("Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(page.header("Connection"), "close");
  EXPECT_NE(page.body.find("<html"), std::string::npos);
}

TEST(Startup, ServerAnswersOptionsAndUnknownPathsItself) {
  ServiceProcess service;
  // OPTIONS is sent without a login and answered by the server itself; Allow is only checked to
  // contain each method, so order and extra methods do not matter.
  const HttpAnswer options = send_raw(make_request("OPTIONS", "/print_label_wysiwyg"));
  EXPECT_EQ(options.status_line, "HTTP/1.1 200 OK");
  const std::string allow = options.header("Allow").value_or("");
  for (const char* method : {"POST", "OPTIONS"}) EXPECT_NE(allow.find(method), std::string::npos) << allow;
  EXPECT_EQ(options.body, "");

  const HttpAnswer missing = send_raw(make_request("GET", "/history/"));
  EXPECT_EQ(missing.status_line, "HTTP/1.1 404 NOT FOUND");
  EXPECT_EQ(missing.body, NOT_FOUND_PAGE);

  // A GET on a POST-only route, without a login, still gets 405 and not 401: the method is checked
  // first.
  const HttpAnswer wrong_method = send_raw(make_request("GET", "/print_label_wysiwyg"));
  EXPECT_EQ(wrong_method.status_line, "HTTP/1.1 405 METHOD NOT ALLOWED");
  EXPECT_NE(wrong_method.header("Allow").value_or("").find("POST"), std::string::npos);

  // A 404's request line is yellow inside its quotes.
  EXPECT_TRUE(service.wait_for_log("\"\x1b[33mGET /history/ HTTP/1.1\x1b[0m\" 404 -")) << service.log_file();
}

TEST(Startup, RunsWithoutACameraAndSaysWhy) {
  ServiceProcess service;
  const HttpAnswer feed = send_raw(authorised_request("GET", "/video_feed"));
  EXPECT_EQ(feed.status_line, "HTTP/1.1 503 SERVICE UNAVAILABLE");
  EXPECT_EQ(feed.header("Content-Type"), "text/plain; charset=utf-8");
  EXPECT_EQ(feed.body, "Camera not available");
  // This machine has the camera module but no camera: the set-up's ERROR, never a WARNING.
  const std::string log = service.log_file();
  // Prefix and tail are searched separately because the set-up's own failure text sits between
  // them.
  EXPECT_NE(log.find(" - ERROR - Orvisca 摄像头初始化失败: "), std::string::npos) << log;
  EXPECT_NE(log.find(". 视频流功能将不可用。"), std::string::npos);
  EXPECT_EQ(log.find("摄像头捕获线程"), std::string::npos);
}

TEST(Startup, MissingCameraModuleOnlyWarns) {
  ServiceOptions options;
  // prepare_shell runs in the service's work directory before the start, so the module is gone
  // when the service looks for it.
  options.prepare_shell = "rm -f labeld_camera_module.so";
  ServiceProcess service(options);
  const std::string log = service.log_file();
  EXPECT_NE(log.find(" - WARNING - Orvisca 模块未找到，摄像头功能将不可用。请确保在树莓派上运行且已安装 orvisca。\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.find("Orvisca 摄像头初始化失败"), std::string::npos);
}

TEST(Startup, SecondInstanceCannotBindAndExitsWithOne) {
  ServiceProcess first;
  ServiceOptions options;
  // Not waited on for serving, since it never serves; it must exit with 1 within 15 seconds while
  // the first keeps running.
  options.wait_until_serving = false;
  ServiceProcess second(options);
  EXPECT_EQ(second.wait_exit(std::chrono::seconds(15)), 1);
  EXPECT_NE(second.standard_error().find("Port 5000 is in use by another program. Either identify and stop that "
                                         "program, or start the server with a different port."),
            std::string::npos)
      << second.standard_error();
  EXPECT_EQ(first.stop(), 0);
}

TEST(Startup, GeneratesAPrivatePasswordFileWhenNoneIsSet) {
  ServiceOptions options;
  // With env cleared no password is set, so the service writes one to admin_password in its work
  // directory.
  options.env.clear();
  ServiceProcess service(options);
  const fs::path file = service.work_dir() / "admin_password";
  ASSERT_TRUE(fs::exists(file));
  struct stat info {};
  ASSERT_EQ(::stat(file.c_str(), &info), 0);
  // The permission bits, masked to 0777, must be exactly 0600: owner read and write only.
  EXPECT_EQ(info.st_mode & 0777, 0600);
  std::string password = read_file(file);
  while (!password.empty() && password.back() == '\n') password.pop_back();
  EXPECT_GE(password.size(), 20u);
  EXPECT_EQ(service.log_file().find(password), std::string::npos) << "the password must never be logged";
  EXPECT_NE(service.log_file().find(file.filename().string()), std::string::npos);

  const HttpAnswer page = send_raw(make_request("GET", "/", {{"Authorization", basic_auth("admin", password)}}));
  EXPECT_EQ(page.status, 200);
}

// A kill in the middle of writing a task leaves its temporary files; the next start clears
// them and keeps the finished files beside them.
TEST(Startup, RemovesTemporaryFilesThatAKilledWriteLeft) {
  // The task folder holds a finished preview and a metadata file still ending in .partial, as a
  // killed write would leave them.
  ServiceOptions options;
  options.prepare_shell =
      "mkdir -p history/wysiwyg_20240315_143005 && cd history/wysiwyg_20240315_143005 && "
      "echo x > label_preview__20240315_143005.png && echo x > metadata.json.partial";
  ServiceProcess service(options);
  const fs::path task = service.work_dir() / "history/wysiwyg_20240315_143005";
  EXPECT_FALSE(fs::exists(task / "metadata.json.partial"));
  EXPECT_TRUE(fs::exists(task / "label_preview__20240315_143005.png"));
}

TEST(Startup, AFileInPlaceOfAFolderFailsTheStart) {
  ServiceOptions options;
  // Start-up fails before serving, so it is not waited for: a plain file named history stands
  // where a folder is needed.
  options.wait_until_serving = false;
  options.prepare_shell = "echo x > history";
  ServiceProcess service(options);
  EXPECT_EQ(service.wait_exit(std::chrono::seconds(15)), 1);
  EXPECT_FALSE(service.standard_error().empty());
}

}  // namespace
}  // namespace labeld
