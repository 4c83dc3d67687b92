#pragma once
// For tests: while a Capture lives it keeps every record of the process-wide log in
// memory, whether or not the log was configured, so a test can compare exact records.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_record.hpp"

namespace labeld::log {

// Readable records in GoogleTest's failure messages.
void PrintTo(const Record& record, std::ostream* out);

class Capture;

namespace detail {
void attach(Capture& capture);
void detach(Capture& capture);
void deliver(Capture& capture, const Record& record);
}  // namespace detail

class Capture {
 public:
  Capture();
  ~Capture();
  Capture(const Capture&) = delete;
  Capture& operator=(const Capture&) = delete;

  // Records in the order the log wrote them, from every thread.
  std::vector<Record> records() const;

  // For records made on other threads: waits until at least `count` records are held.
  // False when the time ran out first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

 private:
  friend void detail::deliver(Capture& capture, const Record& record);

  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<Record> records_;
};

}  // namespace labeld::log
