/*
 * Counts booked request-body bytes under a mutex. book waits on freed_ until the amount fits
 * beside what is booked. Each Booking gives its bytes back through give_back when destroyed or
 * overwritten, which wakes every waiter.
 */
#include "http/body_budget.hpp"

#include <algorithm>
#include <utility>

namespace labeld::http {

namespace {

// How often a waiting booking looks whether its connection is still wanted.
constexpr auto GIVE_UP_CHECK = std::chrono::milliseconds(100);

}  // namespace

BodyBudget::Booking::Booking(Booking&& other) noexcept
    : budget_(std::exchange(other.budget_, nullptr)), bytes_(other.bytes_) {}

BodyBudget::Booking& BodyBudget::Booking::operator=(Booking&& other) noexcept {
  if (this != &other) {
    if (budget_ != nullptr) budget_->give_back(bytes_);
    budget_ = std::exchange(other.budget_, nullptr);
    bytes_ = other.bytes_;
  }
  return *this;
}

BodyBudget::Booking::~Booking() {
  if (budget_ != nullptr) budget_->give_back(bytes_);
}

BodyBudget::Booking BodyBudget::book(std::uint64_t bytes, std::chrono::steady_clock::time_point deadline,
                                     const std::function<bool()>& give_up) {
  // Capped at the total, a body larger than the total still gets booked, alone, once nothing else
  // is booked.
  bytes = std::min(bytes, total_);
  std::unique_lock lock(mutex_);
  while (booked_ + bytes > total_) {
    if (std::chrono::steady_clock::now() >= deadline) return {};
    // Wakes at least every 100 ms even without a give_back, so give_up is asked while waiting.
    const auto until = std::min(deadline, std::chrono::steady_clock::now() + GIVE_UP_CHECK);
    freed_.wait_until(lock, until);
    if (booked_ + bytes > total_ && give_up && give_up()) return {};
  }
  booked_ += bytes;
  return Booking(this, bytes);
}

void BodyBudget::give_back(std::uint64_t bytes) {
  {
    std::lock_guard lock(mutex_);
    booked_ -= bytes;
  }
  freed_.notify_all();
}

}  // namespace labeld::http
