#pragma once
// Lenient base64: the standard alphabet, other characters skipped, decoding ends at the
// padding that completes a group of four, a group left open at the end is an error.

#include <optional>
#include <string>
#include <string_view>

namespace labeld {

// The decoded bytes, or nothing when the input does not come out in whole groups.
std::optional<std::string> lenient_base64_decode(std::string_view text);

}  // namespace labeld
