#pragma once
// Which failed captures reach the log. A camera that has gone fails every pass of the capture
// thread, twenty times a second, and a record for each would bury the log: the first failure is
// logged at once, later ones at most once a FAILURE_RECORD_INTERVAL, each record counting the
// failures left out before it.

#include <chrono>
#include <cstdint>
#include <optional>

namespace labeld::camera {

inline constexpr std::chrono::minutes FAILURE_RECORD_INTERVAL{1};

class CaptureFailureLog {
 public:
  using Clock = std::chrono::steady_clock;

  // A capture failed at `now`. When it is to be logged: how many failures were left out since
  // the last record; else empty.
  std::optional<std::uint64_t> failed(Clock::time_point now);

 private:
  std::optional<Clock::time_point> last_record_;
  std::uint64_t left_out_ = 0;
};

}  // namespace labeld::camera
