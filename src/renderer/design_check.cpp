/*
 * Refuses a design before printing with two checks in turn, nesting depth through deeper_than and
 * then the size of the history record from TaskMetadata::largest_size; each throws
 * std::invalid_argument with the limit in its message.
 */
#include "renderer/design_check.hpp"

#include <cstdint>
#include <stdexcept>
#include <string>

#include "core/text_form.hpp"

namespace labeld::renderer {
namespace {

// Stops looking as soon as the bound is passed, so the walk never goes deeper than it.
bool deeper_than(const JsonValue& value, std::size_t levels) {
  // Numbers, strings and other scalars add no level.
  if (!value.IsArray() && !value.IsObject()) return false;
  // A container reached with no levels left is one too deep: with the bound 16 and the request
  // object as level 1, a container at level 17 returns true.
  if (levels == 0) return true;
  if (value.IsArray()) {
    for (const auto& item : value.GetArray()) {
      if (deeper_than(item, levels - 1)) return true;
    }
    return false;
  }
  for (const auto& member : value.GetObject()) {
    if (deeper_than(member.value, levels - 1)) return true;
  }
  return false;
}

}  // namespace

void check_design_can_be_kept(const JsonValue& data, const TaskValues& values) {
  if (deeper_than(data, MAX_DESIGN_DEPTH)) {
    throw std::invalid_argument("the design is nested more than " + integer_text(MAX_DESIGN_DEPTH) +
                                " levels deep, deeper than any label needs");
  }
  const std::size_t record_bytes = TaskMetadata::largest_size(values);
  if (record_bytes > MAX_TASK_RECORD_BYTES) {
    throw std::invalid_argument("the design's history record would take " + integer_text(record_bytes) +
                                " bytes, more than the " + integer_text(MAX_TASK_RECORD_BYTES) + " a record may hold");
  }
}

}  // namespace labeld::renderer
