#pragma once
// How a computed double becomes a whole number of dots, with the failure kinds the render
// stages name. Reading the values themselves is core/json.hpp's.

#include <cstdint>

#include "core/json.hpp"

namespace labeld::renderer {

// Truncates toward zero. Not-a-number is a value_error; an infinity, or a value outside
// the range of the result, is a failure of the general kind. `what` names the value in
// the failure's text.
std::int64_t truncate_toward_zero(double value, const char* what);

// Throws what truncate_toward_zero throws for a value that is not finite.
void check_finite(double value, const char* what);

}  // namespace labeld::renderer
