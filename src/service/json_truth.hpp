#pragma once

#include "core/json.hpp"

namespace labeld::service {

// Whether a stored value counts as given: null, false, 0, 0.0, "", [] and {} do not.
bool json_truthy(const JsonValue& value);

// The member `key` of an object, or null when the object has none.
const JsonValue* json_member(const JsonValue& object, const char* key);

}  // namespace labeld::service
