/*
 * Tests LoginThrottle, which runs a password check for an address or refuses it without running
 * it. The fixture gives the throttle a clock that only moves when a test adds to now_, and counts
 * each run of the check, so a pause (no run) can be told from a failure (run, wrong). The last
 * test uses real threads and the default clock to bound how many checks run at once, overall and
 * per address.
 */
#include "service/login_throttle.hpp"

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace labeld::service {
namespace {

using namespace std::chrono_literals;
using Clock = LoginThrottle::Clock;
using Kind = LoginThrottle::Verdict::Kind;

// With these limits the fourth failure in a row starts a 1s pause, and each later failure doubles
// it up to 10s; an address is forgotten after 60s and at most three are tracked.
constexpr LoginThrottle::Limits LIMITS{
    .checks_at_once = 2,
    .free_failures = 3,
    .first_pause = 1s,
    .longest_pause = 10s,
    .forget_after = 60s,
    .addresses = 3,
};

// A throttle on a clock that moves only when the test moves it; counts the checks it runs.
class Throttle : public ::testing::Test {
 protected:
  // The check lambda counts its own runs and returns `right`, so the verdict is passed or failed
  // only when the throttle actually ran it.
  LoginThrottle::Verdict attempt(const std::string& address, bool right) {
    return throttle_.run_check(address, [&] {
      ++checks_run_;
      return right;
    });
  }

  // Fails `count` times from `address`, each one run.
  void fail(const std::string& address, int count) {
    for (int k = 0; k < count; ++k) ASSERT_EQ(attempt(address, false).kind, Kind::failed) << "failure " << k;
  }

  Clock::time_point now_{};
  // The clock reads now_ on every call, so advancing now_ moves the throttle's time with no
  // waiting.
  LoginThrottle throttle_{LIMITS, [this] { return now_; }};
  int checks_run_ = 0;
};

TEST_F(Throttle, FailuresBeyondTheFreeOnesPauseTheAddressForAGrowingTime) {
  fail("10.0.0.1", 4);
  // Each pause, and how far into it the next attempts come: refused without a check until it is over.
  const std::vector<Clock::duration> pauses = {1s, 2s, 4s, 8s, 10s, 10s};
  for (const Clock::duration pause : pauses) {
    const int checks_before = checks_run_;
    const auto refused = attempt("10.0.0.1", true);
    EXPECT_EQ(refused.kind, Kind::paused);
    EXPECT_EQ(refused.retry_after, pause);
    // 1ms before the pause ends the attempt is still refused, with retry_after of exactly what is
    // left.
    now_ += pause - 1ms;
    EXPECT_EQ(attempt("10.0.0.1", true).retry_after, 1ms);
    EXPECT_EQ(checks_run_, checks_before) << "no check while paused";
    now_ += 1ms;
    // A wrong password at the end of the pause runs and fails, which sets the next pause: 1s, 2s,
    // 4s, 8s, then 16s capped at longest_pause to 10s, and 10s again.
    EXPECT_EQ(attempt("10.0.0.1", false).kind, Kind::failed);
  }
}

TEST_F(Throttle, APausedAddressHoldsBackNoOtherAddress) {
  fail("10.0.0.1", 4);
  ASSERT_EQ(attempt("10.0.0.1", true).kind, Kind::paused);
  EXPECT_EQ(attempt("10.0.0.2", true).kind, Kind::passed);
  fail("10.0.0.3", 3);
  EXPECT_EQ(attempt("10.0.0.3", true).kind, Kind::passed);
}

TEST_F(Throttle, TheRightPasswordOrAQuietSpellStartsTheCountAfresh) {
  fail("10.0.0.1", 3);
  ASSERT_EQ(attempt("10.0.0.1", true).kind, Kind::passed);
  fail("10.0.0.1", 3);
  // Moving forward by forget_after lets the throttle drop the earlier failures, so the next three
  // are free again.
  now_ += 60s;
  fail("10.0.0.1", 3);
  EXPECT_EQ(attempt("10.0.0.1", true).kind, Kind::passed) << "never paused: each run of failures stayed free";
}

TEST_F(Throttle, AFullTableLetsGoOfUnpausedAddressesFirst) {
  fail("10.0.0.1", 4);
  fail("10.0.0.2", 1);
  fail("10.0.0.3", 1);
  fail("10.0.0.4", 1);  // the table holds three: one of the unpaused ones made room
  EXPECT_EQ(attempt("10.0.0.1", true).kind, Kind::paused);
}

TEST_F(Throttle, ACheckThatThrowsCountsAsNoAttemptAndEndsItsTurn) {
  fail("10.0.0.1", 3);
  EXPECT_THROW(throttle_.run_check("10.0.0.1", []() -> bool { throw std::runtime_error("no hash"); }),
               std::runtime_error);
  // The throw did not count as a fourth failure, so the address is still within its free failures
  // and passes.
  EXPECT_EQ(attempt("10.0.0.1", true).kind, Kind::passed);
}

TEST(ThrottleAtOnce, RunsABoundedNumberOfChecksAndOnePerAddress) {
  LoginThrottle throttle(LIMITS);
  std::mutex mutex;
  std::map<std::string, int> running_per_address;
  int running = 0;
  int most_running = 0;
  int most_from_one_address = 0;
  std::atomic<int> checks{0};
  std::vector<std::thread> clients;
  // Twenty-four clients over four addresses, six each; the 2ms sleep inside the check makes their
  // checks overlap.
  for (int k = 0; k < 24; ++k) {
    const std::string address = "10.0.0." + std::to_string(k % 4);
    // The address is copied into the lambda because the loop's string is gone before the thread
    // runs.
    clients.emplace_back([&, address] {
      // Right every time, so that no address is paused and every request gets its check.
      throttle.run_check(address, [&] {
        {
          const std::lock_guard lock(mutex);
          // running and running_per_address change only under the mutex, so the highest counts
          // seen are exact.
          most_running = std::max(most_running, ++running);
          most_from_one_address = std::max(most_from_one_address, ++running_per_address[address]);
        }
        std::this_thread::sleep_for(2ms);
        const std::lock_guard lock(mutex);
        --running;
        --running_per_address[address];
        ++checks;
        return true;
      });
    });
  }
  for (std::thread& client : clients) client.join();
  EXPECT_EQ(checks, 24);
  // Two matches checks_at_once, and one check at a time per address.
  EXPECT_LE(most_running, 2);
  EXPECT_EQ(most_from_one_address, 1);
}

}  // namespace
}  // namespace labeld::service
