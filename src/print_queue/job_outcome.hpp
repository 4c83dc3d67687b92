#pragma once
// What became of a history task's last job, kept in the task's folder beside its record so
// that the history page can show a print that failed at the printer. A task whose job has
// not run yet has none.

#include <optional>
#include <string>

namespace labeld::print_queue {

// {"outcome": "printed"} or {"outcome": "failed", "reason": "..."}.
inline constexpr const char* JOB_OUTCOME_NAME = "print_outcome.json";
inline constexpr const char* OUTCOME_FAILED = "failed";
inline constexpr const char* OUTCOME_PRINTED = "printed";

// Replaces the outcome in `task_dir`: printed when `failure` is empty, else failed for that
// reason. Written under a temporary name and renamed into place, so a reader sees the
// former outcome or the new one whole. Throws when it cannot be written.
void record_job_outcome(const std::string& task_dir, const std::optional<std::string>& failure);

}  // namespace labeld::print_queue
