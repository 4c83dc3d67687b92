#pragma once
// Reading received values: a member with its default, the number a value stands for, and
// how a computed double becomes a whole number of dots.

#include <cstdint>
#include <optional>

#include "core/json.hpp"

namespace labeld::renderer {

// What a key reads as when it is absent and has no default of its own.
extern const JsonValue JSON_NULL;

// The member `key` of the object `object`, or `fallback` when the key is absent; a key
// present with null gives its null, since a default applies only to an absent key.
const JsonValue& member_or(const JsonValue& object, const char* key, const JsonValue& fallback = JSON_NULL);

// Integers and doubles as doubles, true and false as 1 and 0; nothing for null, text,
// arrays and objects, which the callers refuse with the failure kind their stage names.
std::optional<double> number_of(const JsonValue& value);

// Truncates toward zero. Not-a-number is a value_error; an infinity, or a value outside
// the range of the result, is a failure of the general kind. `what` names the value in
// the failure's text.
std::int64_t truncate_toward_zero(double value, const char* what);

// Throws what truncate_toward_zero throws for a value that is not finite.
void check_finite(double value, const char* what);

}  // namespace labeld::renderer
