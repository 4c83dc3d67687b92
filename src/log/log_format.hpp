#pragma once
// How one record of the process-wide log becomes text; shared by every output so the
// file and standard output always carry identical lines.

#include <exception>
#include <memory>
#include <string>

#include <spdlog/formatter.h>

namespace labeld::log {

// "2026-12-17 09:03:07,045 - INFO - message" plus "\n", in local time. Milliseconds are
// cut, not rounded, so a record never shows a time later than the moment it was made.
std::unique_ptr<spdlog::formatter> make_record_formatter();

// The lines that follow the message of a record carrying a failure: its type and text,
// the text's control characters made visible.
std::string describe_failure(const std::exception& failure);

}  // namespace labeld::log
