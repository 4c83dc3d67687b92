#pragma once
// What a design must be for its print to be kept: every print leaves a history record that
// the history page and re-print read again, so a design whose record they would refuse is
// refused before anything is drawn, written or queued.

#include <cstddef>

#include "core/json.hpp"
#include "renderer/history_record.hpp"

namespace labeld::renderer {

// A label design is the request, its list of elements and each element's values: three
// levels, four where a value is a list. Sixteen leaves room for what a designer may add,
// while every line of the record stays within 32 blanks of indentation: a nest of
// brackets, one per line in the record, would otherwise grow the record about a thousand
// times over the body that carried it.
inline constexpr std::size_t MAX_DESIGN_DEPTH = 16;

// Throws std::invalid_argument (a failure of the general kind) when `data` is nested deeper
// than MAX_DESIGN_DEPTH levels (the request object itself is the first), or when the
// record of `values` would be larger than MAX_TASK_RECORD_BYTES.
void check_design_can_be_kept(const JsonValue& data, const TaskValues& values);

}  // namespace labeld::renderer
