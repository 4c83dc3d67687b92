#pragma once
// JSON texts the service writes: the history record and the status replies.
// Both write NaN and the infinities as NaN, Infinity and -Infinity, integers as digits
// and doubles in their text form; a byte of a string that does not start a valid UTF-8
// character is written as U+FFFD, so the output is always valid UTF-8.

#include <cstddef>
#include <string>

#include "core/json.hpp"

namespace labeld {

// One member or item per line, two blanks of indentation per level, "," at line ends,
// ": " after keys, "[]" and "{}" when empty, non-ASCII kept as UTF-8, members in stored
// order, no final line end.
std::string write_json_indented(const JsonValue& value);

// How many bytes write_json_indented gives for `value` standing at nesting `level` (its
// lines indented by 2 x level blanks more), counted without making the text.
std::size_t indented_json_size(const JsonValue& value, std::size_t level = 0);

// No whitespace, keys sorted, every character outside U+0020..U+007E escaped as a
// lower-case \uXXXX (surrogate pairs above U+FFFF), so the text is pure ASCII. No final
// line end.
std::string write_json_ascii_sorted(const JsonValue& value);

}  // namespace labeld
