#pragma once
// Reading the "metadata.json" of a history task.

#include <cstddef>
#include <filesystem>

#include "core/json.hpp"

namespace labeld::service {

inline constexpr const char* TASK_RECORD_NAME = "metadata.json";

// A record holds its print's design as received, and a print's body is at most 64 MiB;
// its layout on disk (one member a line, indented) adds to that, but never doubles it for
// any real design. A larger file is no record of a real print.
inline constexpr std::size_t MAX_TASK_RECORD_BYTES = std::size_t{128} << 20;

// The record as stored. Throws std::runtime_error when it cannot be read, is no regular
// file, is larger than MAX_TASK_RECORD_BYTES, is not UTF-8, begins with a byte-order
// mark, is not JSON or does not hold a JSON object.
JsonDocument read_task_record(const std::filesystem::path& path);

}  // namespace labeld::service
