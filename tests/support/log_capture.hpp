#pragma once
// While a LogCapture lives it keeps every record of the process-wide log in memory, whether
// or not the log was configured, so a test can compare exact records.

#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <iosfwd>
#include <mutex>
#include <string>
#include <vector>

#include "log/log_record.hpp"

namespace labeld::log {

// Readable records in GoogleTest's failure messages; GoogleTest finds it beside Record.
void PrintTo(const Record& record, std::ostream* out);

}  // namespace labeld::log

namespace labeld::testing_support {

class LogCapture {
 public:
  LogCapture();
  ~LogCapture();
  LogCapture(const LogCapture&) = delete;
  LogCapture& operator=(const LogCapture&) = delete;

  // Records in the order the log wrote them, from every thread.
  std::vector<log::Record> records() const;

  // For records made on other threads: waits until at least `count` records are held.
  // False when the time ran out first.
  bool wait_for(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;

  // Keeps `record`; called through the log's record tap.
  void keep(const log::Record& record);

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable added_;
  std::vector<log::Record> records_;
};

}  // namespace labeld::testing_support
