#pragma once

#include "core/json.hpp"

namespace labeld::service {

// Whether a stored value counts as given: null, false, 0, 0.0, "", [] and {} do not.
bool json_truthy(const JsonValue& value);

}  // namespace labeld::service
