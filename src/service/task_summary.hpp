#pragma once
// What the history page and re-print read of a task's "metadata.json": the few values they
// show or decide by, taken while the record streams past. A record holds its print's whole
// design, and the page lists every task on each request, so nothing else of it is ever
// built: a million-item member costs the reading no more memory than an empty one.

#include <cstddef>
#include <filesystem>
#include <optional>

#include "core/json.hpp"

namespace labeld::service {

struct TaskSummary {
  // An object holding, of the record's top-level members `timestamp`, `job_type`,
  // `label_width_mm`, `label_height_mm`, `copies`, `pages` and `image_path`, those present,
  // each as stored when it is a scalar. A list or an object stands in by its first entry
  // alone (itself a scalar, or an empty object for a list or object), or empty when it was
  // empty: enough to tell whether it is given and what its first entry is.
  JsonDocument shown{rapidjson::kObjectType};
  // The number of items of `elements`, when it is a list.
  std::optional<std::size_t> element_count;
};

// Reads the record at `path` through to its end, so that a damaged one is told apart.
// Throws std::runtime_error naming `path` and what is wrong when it cannot be opened or
// read, is no regular file, is larger than MAX_TASK_RECORD_BYTES, begins with a byte-order
// mark, is empty, is not UTF-8, is not JSON, is nested deeper than MAX_JSON_DEPTH or does
// not hold a JSON object.
TaskSummary read_task_summary(const std::filesystem::path& path);

}  // namespace labeld::service
