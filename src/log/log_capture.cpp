/*
 * Collects records for tests. Records arrive through deliver under the Capture's mutex; waiters
 * are woken after each one.
 */
#include "log/log_capture.hpp"

#include <ostream>

namespace labeld::log {

void PrintTo(const Record& record, std::ostream* out) {
  // Indexed by the Level's value, like emit's level table.
  static constexpr const char* NAMES[] = {"INFO", "WARNING", "ERROR"};
  *out << NAMES[static_cast<int>(record.level)] << " \"" << record.message << '"';
  if (!record.failure.empty()) *out << " with failure \"" << record.failure << '"';
}

Capture::Capture() { detail::attach(*this); }

Capture::~Capture() { detail::detach(*this); }

std::vector<Record> Capture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool Capture::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  // The predicate is rechecked after every wake-up, and true comes at once if `count` records are
  // already held.
  return added_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

void detail::deliver(Capture& capture, const Record& record) {
  {
    std::lock_guard lock(capture.mutex_);
    capture.records_.push_back(record);
  }
  // Notified after the lock is released, so woken waiters need not block on it again.
  capture.added_.notify_all();
}

}  // namespace labeld::log
