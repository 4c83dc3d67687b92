#include "camera/capture_failure_log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

namespace labeld::camera {
namespace {

using namespace std::chrono_literals;

// Failures at these times after the first, and what each gives: logged with the count of
// failures left out since the last record, or left out.
TEST(CaptureFailureLog, LogsTheFirstFailureAtOnceThenOneAMinuteWithTheFailuresLeftOut) {
  const struct {
    std::chrono::milliseconds after_first;
    std::optional<std::uint64_t> logged;
  } failures[] = {
      {0ms, 0},
      {50ms, std::nullopt},
      {100ms, std::nullopt},
      {59s, std::nullopt},
      {60s, 3},
      {61s, std::nullopt},
      {10min, 1},
      {10min + 1ms, std::nullopt},
  };
  CaptureFailureLog log;
  const CaptureFailureLog::Clock::time_point first{std::chrono::hours(1)};
  for (const auto& failure : failures) {
    EXPECT_EQ(log.failed(first + failure.after_first), failure.logged) << failure.after_first.count() << " ms";
  }
}

}  // namespace
}  // namespace labeld::camera
