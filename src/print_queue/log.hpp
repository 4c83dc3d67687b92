#pragma once
// The process-wide log: every record goes to "printer_backend.log" and to standard
// output as "2026-12-17 09:03:07,045 - INFO - message".

#include <exception>
#include <string_view>

namespace labeld::log {

void info(std::string_view message);
void warning(std::string_view message);
void error(std::string_view message);

// An ERROR record whose message is followed, on the next lines, by a description of the
// failure (its type and text).
void error_with_failure(std::string_view message, const std::exception& failure);

}  // namespace labeld::log
