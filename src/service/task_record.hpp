#pragma once
// Reading the "metadata.json" of a history task.

#include <cstddef>
#include <filesystem>

#include "core/json.hpp"
#include "renderer/history_record.hpp"

namespace labeld::service {

inline constexpr const char* TASK_RECORD_NAME = "metadata.json";

// A larger file is no record of a print: prints never write one.
using renderer::MAX_TASK_RECORD_BYTES;

// The record as stored. Throws std::runtime_error when it cannot be read, is no regular
// file, is larger than MAX_TASK_RECORD_BYTES, is not UTF-8, begins with a byte-order
// mark, is not JSON or does not hold a JSON object.
JsonDocument read_task_record(const std::filesystem::path& path);

}  // namespace labeld::service
