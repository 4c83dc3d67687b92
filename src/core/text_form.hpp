#pragma once
// How received and computed values are written into log lines, messages, TSPL lines and
// file names. One function per form, so every place writes a value the same way.

#include <cstdint>
#include <string>

#include "core/json.hpp"

namespace labeld {

// Integers as digits; doubles shortest round-trip with ".0" or an exponent (1e-05, 1e+16);
// nan, inf, -inf; strings unchanged; null "None"; true/false "True"/"False"; arrays and
// objects with the quoted forms of their items, members in received order.
std::string text_form(const JsonValue& value);
std::string text_form(double value);
std::string text_form(std::int64_t value);

// Fixed point with exactly two decimals, correctly rounded from the exact double,
// halves to even (0.125 gives "0.12").
std::string two_decimals(double value);

}  // namespace labeld
