/*
 * Builds the JSON object recording a history task's last job outcome and writes it, indented, into
 * the task's folder through replace_file.
 */
#include "print_queue/job_outcome.hpp"

#include "core/file_write.hpp"
#include "core/json.hpp"
#include "core/json_writer.hpp"

namespace labeld::print_queue {

void record_job_outcome(const std::string& task_dir, const std::optional<std::string>& failure) {
  JsonDocument outcome(rapidjson::kObjectType);
  auto& allocator = outcome.GetAllocator();
  outcome.AddMember("outcome", rapidjson::StringRef(failure ? OUTCOME_FAILED : OUTCOME_PRINTED), allocator);
  if (failure) {
    // The reason is copied into the document's allocator; the fixed outcome words are referenced
    // in place.
    outcome.AddMember("reason",
                      JsonValue(failure->data(), static_cast<rapidjson::SizeType>(failure->size()), allocator),
                      allocator);
  }
  replace_file(task_dir + "/" + JOB_OUTCOME_NAME, write_json_indented(outcome));
}

}  // namespace labeld::print_queue
