#pragma once
// Keeps password guessing from costing anyone else their share of the machine. Each
// password check is deliberately slow (tens of milliseconds of one core), so:
// - only a few checks run at once, whoever asks, and the cores left serve logged-in work;
// - one client address has one check at a time; its other requests wait their turn;
// - an address whose checks keep failing is paused for a growing time, during which its
//   checks are refused without being run. Other addresses are never held back by its
//   pause, so the right password from elsewhere always gets its check.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <string_view>

namespace labeld::service {

class LoginThrottle {
 public:
  using Clock = std::chrono::steady_clock;

  struct Limits {
    std::size_t checks_at_once;
    int free_failures;            // failures in a row that cost no pause
    Clock::duration first_pause;  // after the first failure beyond those; doubled by each further one
    Clock::duration longest_pause;
    Clock::duration forget_after;  // an address quiet this long since its last failure starts afresh
    std::size_t addresses;         // how many addresses are tracked at most
  };

  struct Verdict {
    enum class Kind { passed, failed, paused } kind;
    Clock::duration retry_after{};  // for paused: how long the address's pause still runs
  };

  // `now` is the clock the pauses are measured by; tests give their own.
  explicit LoginThrottle(Limits limits, std::function<Clock::time_point()> now = Clock::now);

  // Runs `check` (true: the password is right) for a request from `address` once it is that
  // address's turn and a place among the checks running is free, unless the address is
  // paused; then `check` is not run. Any thread; waits while others' checks run.
  // A failure thrown by `check` reaches the caller and counts as no attempt.
  Verdict run_check(const std::string& address, const std::function<bool()>& check);

 private:
  struct AddressState {
    int failures = 0;
    Clock::time_point last_failure{};
    Clock::time_point paused_until{};
    bool checking = false;
  };

  AddressState& state_for(const std::string& address, Clock::time_point now);
  void record(const std::string& address, bool passed, Clock::time_point now);

  Limits limits_;
  std::function<Clock::time_point()> now_;
  std::mutex mutex_;
  std::condition_variable turn_ended_;
  std::map<std::string, AddressState, std::less<>> addresses_;  // guarded by mutex_
  std::size_t checks_running_ = 0;                              // guarded by mutex_
};

}  // namespace labeld::service
