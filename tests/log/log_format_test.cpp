/*
 * Checks the line a record becomes and the failure description that describe_failure builds. The
 * fixture switches TZ to a zone eight hours east of UTC for each case and restores the old value
 * afterwards. It builds an spdlog message at a fixed local time plus a number of microseconds and
 * runs it through make_record_formatter, and each case compares the whole resulting line.
 */
#include "log/log_format.hpp"

#include <chrono>
#include <cstdlib>
#include <ctime>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>
#include <spdlog/details/log_msg.h>

#include "core/errors.hpp"

namespace labeld::log {
namespace {

// Runs under a zone eight hours east of UTC, so a formatter that printed UTC would show
// the wrong hour.
class RecordFormatTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The previous TZ, if there was one, is kept so that TearDown can restore it; otherwise every
    // later test in the process would run in this zone.
    if (const char* tz = std::getenv("TZ")) saved_tz_ = tz;
    ::setenv("TZ", "CST-8", 1);
    ::tzset();
  }
  void TearDown() override {
    if (saved_tz_) {
      ::setenv("TZ", saved_tz_->c_str(), 1);
    } else {
      ::unsetenv("TZ");
    }
    ::tzset();
  }

  // The line for a record made at 2026-12-17 09:03:07 local time plus `micros`.
  static std::string line_at(long micros, spdlog::level::level_enum level, const std::string& message) {
    std::tm local{};
    local.tm_year = 2026 - 1900;
    local.tm_mon = 11;
    local.tm_mday = 17;
    local.tm_hour = 9;
    local.tm_min = 3;
    local.tm_sec = 7;
    // A tm_isdst of -1 lets mktime decide for itself whether daylight saving applies.
    local.tm_isdst = -1;
    // mktime reads the fields as time in the zone SetUp chose, so the resulting time point is
    // 01:03:07 UTC.
    const auto time = std::chrono::system_clock::from_time_t(std::mktime(&local)) + std::chrono::microseconds(micros);
    const spdlog::details::log_msg msg(time, spdlog::source_loc{}, "", level, message);
    spdlog::memory_buf_t out;
    make_record_formatter()->format(msg, out);
    return std::string(out.data(), out.size());
  }

 private:
  std::optional<std::string> saved_tz_;
};

TEST_F(RecordFormatTest, LineShowsLocalTimeWithTruncatedMillisecondsLevelAndMessage) {
  struct Case {
    long micros;
    spdlog::level::level_enum level;
    std::string message;
    std::string line;
  };
  // Milliseconds are cut, not rounded: 45'900 µs gives 045 and 999'999 µs gives 999. 1'000'001 µs
  // carries into the next second and gives 08,000. An embedded newline is kept as it is.
  const Case cases[] = {
      {45'900, spdlog::level::info, "打印工作线程已启动。", "2026-12-17 09:03:07,045 - INFO - 打印工作线程已启动。\n"},
      {999'999, spdlog::level::warn, "⚠ x", "2026-12-17 09:03:07,999 - WARNING - ⚠ x\n"},
      {0, spdlog::level::err, "first line\n  second line",
       "2026-12-17 09:03:07,000 - ERROR - first line\n  second line\n"},
      {1'000'001, spdlog::level::info, "", "2026-12-17 09:03:08,000 - INFO - \n"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(line_at(c.micros, c.level, c.message), c.line);
  }
}

TEST(DescribeFailureTest, NamesTheFailuresTypeAndText) {
  EXPECT_EQ(describe_failure(value_error("label width is nan")),
            "    failure type: labeld::value_error\n    failure text: label width is nan");
  EXPECT_EQ(describe_failure(std::out_of_range("index 3")),
            "    failure type: std::out_of_range\n    failure text: index 3");
}

}  // namespace
}  // namespace labeld::log
