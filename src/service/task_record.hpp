#pragma once
// Reading the "metadata.json" of a history task.

#include <filesystem>

#include "core/json.hpp"

namespace labeld::service {

inline constexpr const char* TASK_RECORD_NAME = "metadata.json";

// The record as stored. Throws std::runtime_error when it cannot be read, is not UTF-8,
// begins with a byte-order mark, is not JSON or does not hold a JSON object.
JsonDocument read_task_record(const std::filesystem::path& path);

}  // namespace labeld::service
