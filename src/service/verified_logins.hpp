#pragma once
// Authorization headers whose password check passed a moment ago, so that a session's later
// requests need not pay the deliberately slow check again. Only a keyed hash of each header
// is kept, under a key made at random when the process starts: neither the header nor the
// password is stored, and a restart forgets every entry.

#include <array>
#include <chrono>
#include <cstddef>
#include <mutex>
#include <string_view>
#include <vector>

namespace labeld::service {

class VerifiedLogins {
 public:
  using Clock = std::chrono::steady_clock;

  // Throws std::runtime_error when the secure random source fails.
  VerifiedLogins(Clock::duration lifetime, std::size_t capacity);
  ~VerifiedLogins();
  VerifiedLogins(const VerifiedLogins&) = delete;
  VerifiedLogins& operator=(const VerifiedLogins&) = delete;

  // Whether `authorization` was remembered less than the lifetime before `now`. Every entry
  // is compared, in constant time, so the answer's timing says nothing about near misses.
  bool contains(std::string_view authorization, Clock::time_point now) const;

  // Remembers `authorization` from `now` for the lifetime. When all places are taken, the
  // entry closest to its end makes room.
  void remember(std::string_view authorization, Clock::time_point now);

 private:
  using Digest = std::array<unsigned char, 32>;
  struct Entry {
    Digest digest;
    Clock::time_point expires;
  };

  Digest digest_of(std::string_view authorization) const;

  Clock::duration lifetime_;
  std::size_t capacity_;
  std::array<unsigned char, 32> key_;
  mutable std::mutex mutex_;
  std::vector<Entry> entries_;  // guarded by mutex_
};

}  // namespace labeld::service
