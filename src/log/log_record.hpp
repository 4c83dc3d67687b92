#pragma once
// One record of the process-wide log before it is formatted.

#include <string>

namespace labeld::log {

enum class Level { info, warning, error };

struct Record {
  Level level;
  std::string message;
  // The lines written after the message by error_with_failure and warning_with_failure;
  // empty otherwise.
  std::string failure{};

  bool operator==(const Record&) const = default;
};

}  // namespace labeld::log
