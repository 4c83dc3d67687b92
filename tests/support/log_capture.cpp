#include "support/log_capture.hpp"

#include <algorithm>
#include <ostream>

#include "log/log.hpp"

namespace labeld::log {

void PrintTo(const Record& record, std::ostream* out) {
  static constexpr const char* NAMES[] = {"INFO", "WARNING", "ERROR"};
  *out << NAMES[static_cast<int>(record.level)] << " \"" << record.message << '"';
  if (!record.failure.empty()) *out << " with failure \"" << record.failure << '"';
}

}  // namespace labeld::log

namespace labeld::testing_support {
namespace {

// Captures nest (a fixture's and a test's own), so one tap hands each record to all of them.
struct LiveCaptures {
  std::mutex mutex;
  std::vector<LogCapture*> captures;
};

// Never destroyed: threads a test left running may still log while static objects are torn
// down at exit.
LiveCaptures& live_captures() {
  static LiveCaptures* const instance = new LiveCaptures();
  return *instance;
}

void hand_to_captures(const log::Record& record) {
  LiveCaptures& live = live_captures();
  std::lock_guard lock(live.mutex);
  for (LogCapture* capture : live.captures) capture->keep(record);
}

}  // namespace

LogCapture::LogCapture() {
  // Set once and left in place: the tap runs under the log's lock and then takes the list's,
  // so taking them the other way round here could deadlock with a thread that logs.
  static const bool tapped = (log::set_record_tap(hand_to_captures), true);
  (void)tapped;
  LiveCaptures& live = live_captures();
  std::lock_guard lock(live.mutex);
  live.captures.push_back(this);
}

LogCapture::~LogCapture() {
  LiveCaptures& live = live_captures();
  std::lock_guard lock(live.mutex);
  std::erase(live.captures, this);
}

std::vector<log::Record> LogCapture::records() const {
  std::lock_guard lock(mutex_);
  return records_;
}

bool LogCapture::wait_for(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return added_.wait_for(lock, timeout, [&] { return records_.size() >= count; });
}

void LogCapture::keep(const log::Record& record) {
  {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
  }
  added_.notify_all();
}

}  // namespace labeld::testing_support
