// Stopping the service by signal while the printer is slowly taking a job: the job being
// written reaches the printer whole, the jobs behind it are dropped.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <unistd.h>

#include <chrono>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "core/file_descriptor.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using namespace std::chrono_literals;

// 100 x 150 mm: a bitmap of about 120 KB, more than a pipe holds, so the worker is still
// writing while the printer reads.
const std::string LARGE_BLANK_DESIGN =
    R"({"label_width_mm": 100, "label_height_mm": 150, "canvas_width_front": 1000, "canvas_height_front": 1500,)"
    R"( "elements": [], "copies": 1})";

// A printer that takes 8 KiB every 100 ms.
class SlowPrinter {
 public:
  explicit SlowPrinter(const std::filesystem::path& fifo) : fd_(::open(fifo.c_str(), O_RDONLY | O_NONBLOCK)) {}

  bool opened() const { return fd_.get() >= 0; }

  // Takes one portion, waiting up to `wait` for it.
  void take(std::chrono::milliseconds wait = 100ms) {
    pollfd watch{fd_.get(), POLLIN, 0};
    ::poll(&watch, 1, static_cast<int>(wait.count()));
    char buffer[8 * 1024];
    const ssize_t n = ::read(fd_.get(), buffer, sizeof buffer);
    if (n > 0) received_.append(buffer, static_cast<std::size_t>(n));
    std::this_thread::sleep_for(100ms);
  }

  const std::string& received() const { return received_; }

 private:
  const FileDescriptor fd_;
  std::string received_;
};

class StopWhilePrinting : public ::testing::TestWithParam<int> {};

TEST_P(StopWhilePrinting, JobBeingWrittenEndsWholeAndTheQueuedOneIsDropped) {
  ServiceOptions options;
  options.printer_fifo = true;
  ServiceProcess service(options);
  SlowPrinter printer(service.printer_device_path());
  ASSERT_TRUE(printer.opened());

  ASSERT_EQ(send_raw(authorised_request("POST", "/print_label_wysiwyg", LARGE_BLANK_DESIGN)).status, 200);
  ASSERT_EQ(send_raw(authorised_request("POST", "/print_label_wysiwyg", LARGE_BLANK_DESIGN)).status, 200);
  const auto give_up = std::chrono::steady_clock::now() + 20s;
  while (printer.received().empty() && std::chrono::steady_clock::now() < give_up) printer.take();
  ASSERT_FALSE(printer.received().empty()) << "the first job never reached the printer";

  ::kill(service.pid(), GetParam());
  int status = -1;
  while (status == -1 && std::chrono::steady_clock::now() < give_up) {
    printer.take(0ms);
    status = service.wait_exit(0ms);
  }
  for (int rest = 0; rest < 20; ++rest) printer.take(0ms);  // anything still in the pipe

  EXPECT_EQ(status, 0);
  const std::string& printed = printer.received();
  EXPECT_TRUE(printed.starts_with("SIZE 100 mm,150 mm\r\n")) << printed.substr(0, 40);
  EXPECT_TRUE(printed.ends_with("\r\nPRINT 1\r\n")) << printed.size() << " bytes, the job cut short";
  EXPECT_EQ(printed.find("SIZE ", 1), std::string::npos) << "the queued job was printed too";

  // The stop is asked for while the job is written, so the job's end may come before or
  // after the request; the stop's own lines come in their order.
  const std::string log = service.log_file();
  EXPECT_NE(log.find("✅ WYSIWYG 打印完成。"), std::string::npos) << log;
  std::size_t at = 0;
  for (const char* line :
       {"发送停止信号到打印工作线程...", "打印工作线程收到停止信号，正在退出。", "打印工作线程已停止。"}) {
    at = log.find(line, at);
    ASSERT_NE(at, std::string::npos) << line << "\n" << log;
  }
}

// A printer that takes nothing holds the stop for five seconds at most.
TEST(StopWhilePrintingStalls, GivesUpOnTheJobAfterTheStopTimeOut) {
  ServiceOptions options;
  options.printer_fifo = true;
  ServiceProcess service(options);
  SlowPrinter printer(service.printer_device_path());  // open, never read
  ASSERT_TRUE(printer.opened());
  ASSERT_EQ(send_raw(authorised_request("POST", "/print_label_wysiwyg", LARGE_BLANK_DESIGN)).status, 200);
  ASSERT_TRUE(service.wait_for_log("成功以追加二进制模式打开"));

  ::kill(service.pid(), SIGINT);
  EXPECT_EQ(service.wait_exit(15s), 0);
  EXPECT_NE(service.log_file().find(" - WARNING - 打印工作线程在超时时间内未能停止。"), std::string::npos)
      << service.log_file();
}

INSTANTIATE_TEST_SUITE_P(Signals, StopWhilePrinting, ::testing::Values(SIGINT, SIGTERM),
                         [](const ::testing::TestParamInfo<int>& param) {
                           return std::string(param.param == SIGINT ? "Interrupt" : "Terminate");
                         });

}  // namespace
}  // namespace labeld
