#pragma once
// The memory that request bodies being read may take at once, across all connections.
// A body is read only once its size is booked here, so many clients sending large bodies
// together wait their turn instead of filling the board's memory.

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>

namespace labeld::http {

class BodyBudget {
 public:
  explicit BodyBudget(std::uint64_t total_bytes) : total_(total_bytes) {}

  // A booking, given back when it goes out of scope.
  class Booking {
   public:
    Booking() = default;
    Booking(Booking&& other) noexcept;
    Booking& operator=(Booking&& other) noexcept;
    ~Booking();
    explicit operator bool() const { return budget_ != nullptr; }

   private:
    friend class BodyBudget;
    Booking(BodyBudget* budget, std::uint64_t bytes) : budget_(budget), bytes_(bytes) {}
    BodyBudget* budget_ = nullptr;
    std::uint64_t bytes_ = 0;
  };

  // Books `bytes` (at most the total), waiting while others hold too much, until
  // `deadline` or until `give_up` says so (asked every now and then while waiting).
  // An empty booking when it could not be had in time.
  Booking book(std::uint64_t bytes, std::chrono::steady_clock::time_point deadline,
               const std::function<bool()>& give_up);

 private:
  void give_back(std::uint64_t bytes);

  const std::uint64_t total_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::uint64_t booked_ = 0;
};

}  // namespace labeld::http
