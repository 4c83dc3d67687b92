#pragma once
// Lenient base64: the standard alphabet, other characters skipped, decoding ends at the
// padding that completes a group of four, a group left open at the end is an error.

#include <cstddef>
#include <string>
#include <string_view>

namespace labeld {

enum class Base64Status {
  ok,
  non_ascii,          // a byte above 127 while those are refused; nothing was decoded
  one_extra_char,     // the last group holds a single alphabet character
  incorrect_padding,  // the last group holds two or three characters and no padding
};

// What to do with bytes above 127: an image payload refuses them, a login header skips
// them like any other character outside the alphabet.
enum class HighBytes { refuse, skip };

struct Base64Result {
  Base64Status status = Base64Status::ok;
  std::string bytes;                // the decoded bytes; complete only when status is ok
  std::size_t data_characters = 0;  // alphabet characters read (the count of one_extra_char)
};

Base64Result lenient_base64_decode(std::string_view text, HighBytes high_bytes);

}  // namespace labeld
