#pragma once
// libcamera's own log messages, as records of the service's log.

#include <optional>
#include <string>
#include <string_view>

namespace labeld::camera {

struct ForwardedRecord {
  int level;  // LABELD_CAMERA_LOG_WARNING or LABELD_CAMERA_LOG_ERROR
  std::string message;
};

// A message as libcamera writes it to a log stream ("[time] [thread] SEVERITY Category
// file:line text", one line break at the end) turned into a record: warnings and worse only,
// without libcamera's own time and thread, which the service's log has already; empty for
// the rest. Text of another shape only follows a fatal message (its backtrace) and is an error.
std::optional<ForwardedRecord> forwarded_record(std::string_view text);

}  // namespace labeld::camera
