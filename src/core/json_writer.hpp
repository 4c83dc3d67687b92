#pragma once
// JSON texts the service writes: the history record and the status replies.

#include <string>

#include "core/json.hpp"

namespace labeld {

// Two-space indentation, ", " never at line ends, ": " after keys, non-ASCII kept as
// UTF-8, members in stored order, doubles in their text form, no final line end.
std::string write_json_indented(const JsonValue& value);

// No whitespace, keys sorted, every character outside U+0020..U+007E escaped as a
// lower-case \uXXXX (surrogate pairs above U+FFFF), so the text is pure ASCII.
std::string write_json_ascii_sorted(const JsonValue& value);

}  // namespace labeld
