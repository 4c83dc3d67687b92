#pragma once
// The "metadata.json" of a history task: its name, and the largest one its readers take.

#include "renderer/history_record.hpp"

namespace labeld::service {

inline constexpr const char* TASK_RECORD_NAME = "metadata.json";

// A larger file is no record of a print: prints never write one.
using renderer::MAX_TASK_RECORD_BYTES;

}  // namespace labeld::service
