/*
 * Rations password checks per client address. run_check waits until the address has no check of
 * its own running and a shared slot is free, refuses while the address is paused, runs the check
 * unlocked, and then records the result. A pass erases the entry. Each failure beyond the free
 * ones doubles the pause, up to longest_pause. Failures are reset at the next check once
 * forget_after has passed since the last one. One mutex and one condition variable guard all
 * state.
 */
#include "service/login_throttle.hpp"

#include <algorithm>
#include <utility>

namespace labeld::service {

LoginThrottle::LoginThrottle(Limits limits, std::function<Clock::time_point()> now)
    : limits_(limits), now_(std::move(now)) {}

LoginThrottle::AddressState& LoginThrottle::state_for(const std::string& address, Clock::time_point now) {
  if (const auto found = addresses_.find(address); found != addresses_.end()) return found->second;
  if (addresses_.size() >= limits_.addresses) {
    // Those no longer paused go first; when every address is, the one whose pause ends first.
    std::erase_if(addresses_,
                  [&](const auto& item) { return !item.second.checking && item.second.paused_until <= now; });
    if (addresses_.size() >= limits_.addresses) {
      auto soonest = addresses_.end();
      for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
        if (!it->second.checking &&
            (soonest == addresses_.end() || it->second.paused_until < soonest->second.paused_until)) {
          soonest = it;
        }
      }
      if (soonest != addresses_.end()) addresses_.erase(soonest);
    }
  }
  return addresses_[address];
}

void LoginThrottle::record(const std::string& address, bool passed, Clock::time_point now) {
  const auto found = addresses_.find(address);
  if (passed) {
    // The entry is the one run_check created and marked as checking, so it is still present here.
    addresses_.erase(found);
    return;
  }
  AddressState& state = found->second;
  state.checking = false;
  state.failures += 1;
  state.last_failure = now;
  const int beyond = state.failures - limits_.free_failures;
  if (beyond <= 0) return;
  // Doubling stops at the longest pause, well before the shift could overflow.
  Clock::duration pause = limits_.first_pause;
  // With 5 free failures and a first pause of 1 s, the 6th failure pauses 1 s, the 7th 2 s and the
  // 8th 4 s, until the cap.
  for (int k = 1; k < beyond && pause < limits_.longest_pause; ++k) pause *= 2;
  state.paused_until = now + std::min(pause, limits_.longest_pause);
}

LoginThrottle::Verdict LoginThrottle::run_check(const std::string& address, const std::function<bool()>& check) {
  std::unique_lock lock(mutex_);
  turn_ended_.wait(lock, [&] {
    const auto found = addresses_.find(address);
    return found == addresses_.end() || !found->second.checking;
  });
  const Clock::time_point asked = now_();
  AddressState& state = state_for(address, asked);
  if (asked < state.paused_until) return {Verdict::Kind::paused, state.paused_until - asked};
  if (state.failures > 0 && asked - state.last_failure >= limits_.forget_after) state.failures = 0;
  // From here on the entry is not evicted, so the reference stays good while unlocked.
  state.checking = true;
  turn_ended_.wait(lock, [&] { return checks_running_ < limits_.checks_at_once; });
  ++checks_running_;
  lock.unlock();

  bool passed = false;
  try {
    passed = check();
  } catch (...) {
    // A throwing check hands back its slot and its turn without counting a failure, so that
    // waiters are not left blocked.
    lock.lock();
    --checks_running_;
    state.checking = false;
    lock.unlock();
    turn_ended_.notify_all();
    throw;
  }

  lock.lock();
  --checks_running_;
  record(address, passed, now_());
  lock.unlock();
  turn_ended_.notify_all();
  return {passed ? Verdict::Kind::passed : Verdict::Kind::failed};
}

}  // namespace labeld::service
