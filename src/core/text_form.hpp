#pragma once
// How received and computed values are written into log lines, messages, TSPL lines and
// file names. One function per form, so every place writes a value the same way.

#include <concepts>
#include <cstdint>
#include <string>
#include <string_view>

#include "core/json.hpp"

namespace labeld {

// Integers as digits; doubles shortest round-trip with ".0" or an exponent (1e-05, 1e+16);
// nan, inf, -inf; strings unchanged; null "None"; true/false "True"/"False"; arrays and
// objects with the quoted forms of their items, members in received order.
std::string text_form(const JsonValue& value);
std::string text_form(double value);
std::string text_form(std::int64_t value);

// Any other integer (an index, a count, a size) in the integer form, without spelling out the
// conversion that picks it among the overloads above. Every such value fits in 64 signed bits.
template <std::integral Integer>
std::string integer_text(Integer value) {
  return text_form(static_cast<std::int64_t>(value));
}

// `text` with its control characters made visible as in the quoted form above: LF, CR and
// TAB as "\n", "\r", "\t", the other characters below 0x20, DEL and U+0080..U+009F as "\x"
// and two lower-case hexadecimal digits. Everything else, backslashes included, is unchanged.
std::string with_controls_escaped(std::string_view text);

// Fixed point with exactly two decimals, correctly rounded from the exact double,
// halves to even (0.125 gives "0.12").
std::string two_decimals(double value);

}  // namespace labeld
