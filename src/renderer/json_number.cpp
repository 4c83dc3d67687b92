/*
 * Turns a computed double into an int64 by truncating toward zero, sending not-a-number to
 * value_error and infinities or out-of-range values to std::overflow_error.
 */
#include "renderer/json_number.hpp"

#include <cmath>
#include <stdexcept>
#include <string>

#include "core/errors.hpp"

namespace labeld::renderer {

void check_finite(double value, const char* what) {
  if (std::isnan(value)) throw value_error(std::string("cannot convert a not-a-number ") + what + " to a whole number");
  if (std::isinf(value))
    throw std::overflow_error(std::string("cannot convert an infinite ") + what + " to a whole number");
}

std::int64_t truncate_toward_zero(double value, const char* what) {
  check_finite(value, what);
  // 2^63 is exact in a double; anything at or beyond it has no int64 form.
  constexpr double LIMIT = 9223372036854775808.0;
  const double whole = std::trunc(value);
  // The bounds are lopsided: -2^63 itself fits, so only values below it fail, while 2^63 and above
  // fail; for example, 1e19 throws.
  if (whole >= LIMIT || whole < -LIMIT)
    throw std::overflow_error(std::string(what) + " is too large to convert to a whole number");
  return static_cast<std::int64_t>(whole);
}

}  // namespace labeld::renderer
