/*
 * A failure is logged when none was logged yet or an interval has passed, returning and resetting
 * the skipped count.
 */
#include "camera/capture_failure_log.hpp"

#include <utility>

namespace labeld::camera {

std::optional<std::uint64_t> CaptureFailureLog::failed(Clock::time_point now) {
  if (last_record_ && now - *last_record_ < FAILURE_RECORD_INTERVAL) {
    ++left_out_;
    return std::nullopt;
  }
  last_record_ = now;
  return std::exchange(left_out_, 0);
}

}  // namespace labeld::camera
