#pragma once
// Percent-encoding of request paths and of the links the service builds.

#include <string>
#include <string_view>

namespace labeld::http {

// Replaces every "%" followed by two hexadecimal digits by that byte; anything else,
// "+" and malformed escapes included, is kept as it is.
std::string percent_decode(std::string_view text);

// Writes every byte of `text` that is not an ASCII letter or digit and not one of
// -._~!$'()*+,;:/ as "%XX" with upper-case hexadecimal digits.
std::string percent_encode_path(std::string_view text);

// The request target as a person should read it in the log: escapes that spell UTF-8
// text decoded. Escapes of control characters stay encoded so a target cannot forge
// log lines, and a target that would not decode to valid UTF-8 is shown as received.
std::string target_for_display(std::string_view target);

}  // namespace labeld::http
