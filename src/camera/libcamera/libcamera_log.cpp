/*
 * Turns one line that libcamera writes to its log into a record for the service's log. Trailing
 * line breaks go, and the bracketed time and thread are skipped. The five-character severity after
 * them picks the level: warnings and worse are kept, lower severities give nothing.
 */
#include "camera/libcamera/libcamera_log.hpp"

#include "camera/camera_module_abi.h"

namespace labeld::camera {
namespace {

constexpr std::string_view PREFIX = "libcamera ";
// libcamera pads its severities to five characters.
constexpr std::size_t SEVERITY_WIDTH = 5;

std::string_view without_line_break(std::string_view text) {
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) {
    text.remove_suffix(1);
  }
  return text;
}

}  // namespace

std::optional<ForwardedRecord> forwarded_record(std::string_view text) {
  text = without_line_break(text);
  // For "[1.5] [42] ERROR Cam msg", time_end is 4 and thread_end is 9, so the severity starts at
  // 11.
  const std::size_t time_end = text.starts_with('[') ? text.find("] [") : std::string_view::npos;
  const std::size_t thread_end = time_end == std::string_view::npos ? time_end : text.find("] ", time_end + 3);
  // A line with no time or thread, or too short to hold a severity, is forwarded whole as an
  // error.
  if (thread_end == std::string_view::npos || text.size() < thread_end + 2 + SEVERITY_WIDTH) {
    return ForwardedRecord{LABELD_CAMERA_LOG_ERROR, std::string(PREFIX) + std::string(text)};
  }
  const std::string_view severity = text.substr(thread_end + 2, SEVERITY_WIDTH);
  std::string_view rest = text.substr(thread_end + 2 + SEVERITY_WIDTH);
  if (rest.starts_with(' ')) rest.remove_prefix(1);
  int level = 0;
  if (severity == " WARN") {
    level = LABELD_CAMERA_LOG_WARNING;
  } else if (severity == "ERROR" || severity == "FATAL") {
    level = LABELD_CAMERA_LOG_ERROR;
  } else {
    return std::nullopt;
  }
  return ForwardedRecord{level, std::string(PREFIX) + std::string(rest)};
}

}  // namespace labeld::camera
