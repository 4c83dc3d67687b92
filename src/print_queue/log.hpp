#pragma once
// The process-wide log: every record goes to "printer_backend.log" and to standard
// output as "2026-12-17 09:03:07,045 - INFO - message".
//
// Records made before `configure` reach only the in-memory captures of tests
// (log_capture.hpp), so other modules' unit tests may log without any set-up.

#include <exception>
#include <filesystem>
#include <string_view>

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
void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);

// A WARNING record whose message is followed by the failure's description, as below.
void warning_with_failure(std::string_view message, const std::exception& failure);

// An ERROR record whose message is followed, on the next lines, by a description of the
// failure (its type and text).
void error_with_failure(std::string_view message, const std::exception& failure);

}  // namespace labeld::log
