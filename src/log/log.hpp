#pragma once
// The process-wide log: every record goes to "printer_backend.log" and to standard
// output as "2026-12-17 09:03:07,045 - INFO - message".
//
// Records made before `configure` reach only a record tap (below), so other modules' unit
// tests may log without any set-up.

#include <exception>
#include <filesystem>
#include <string_view>
#include <vector>

#include "log/log_record.hpp"

namespace labeld::log {

// Relative to the working directory at start-up.
inline constexpr std::string_view LOG_FILE = "printer_backend.log";

// Gives the log its two outputs, in this order: `file`, opened at once for appending
// (created when missing, never truncated), then standard output. Threshold INFO; every
// record is flushed on both. Only the first successful call has an effect: a repeated
// request adds, replaces and doubles nothing, whatever file it names.
// Throws io_error when `file` cannot be opened; the log then stays without outputs.
void configure(const std::filesystem::path& file = LOG_FILE);

// Safe from any thread. An output that cannot write is reported on standard error and
// the caller goes on; the other output still receives the record.
//
// Messages carry values received from clients (typed text, paths, failure texts quoting
// them), so every control character in a message is written visibly ("\n", "\r", "\x1b";
// with_controls_escaped): no value can end a record early, forge another or reach a
// terminal as an escape code. The one way to write line breaks and colour codes is
// styled_info.
void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);

// An INFO record written as given, its line breaks and terminal colour codes included: only
// for text the program composes itself, whose received parts are already made visible
// (the server's start-up lines and request records).
void styled_info(std::string_view message);

// Writes `block` to standard output in one piece, in order with the records: never inside
// one, nor one inside it. For what the program prints outside the log (the server's
// banner); written whether or not the log is configured. A failed write is reported on
// standard error like an output's.
void standard_output(std::string_view block);

// A WARNING record whose message is followed by the failure's description, as below.
void warning_with_failure(std::string_view message, const std::exception& failure);

// An ERROR record whose message is followed, on the next lines, by a description of the
// failure (its type and text, the text's control characters made visible as above).
void error_with_failure(std::string_view message, const std::exception& failure);

// Tests compare the exact records a piece of code made, which the formatted, time-stamped
// lines of the outputs cannot show reliably; this is their one way in (the service sets no
// tap). While set, `tap` receives every record that reaches the outputs, as made, in the
// order they get it, under the log's lock, so it must not log itself. Null removes it.
using RecordTap = void (*)(const Record& record);
void set_record_tap(RecordTap tap);

namespace detail {
// Keeps the record in the hold of this thread; false when the thread holds nothing.
bool keep_if_held(Level level, std::string_view message, std::string_view failure);
}  // namespace detail

// Records kept back by a Hold and written later, stamped with the time of writing. Parts
// of one request that run at the same time on different threads so still log in the
// order that running them one after the other would give.
class HeldRecords {
 public:
  // Writes the records held so far, in the order they were made, and forgets them.
  void write();

 private:
  friend bool detail::keep_if_held(Level level, std::string_view message, std::string_view failure);
  std::vector<Record> records_;
};

// While a Hold lives, every record its thread makes goes into `held` instead of the
// outputs. Holds on one thread nest: the newest one takes the records until it ends.
class Hold {
 public:
  explicit Hold(HeldRecords& held);
  ~Hold();
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

 private:
  HeldRecords* previous_;
};

}  // namespace labeld::log
