#pragma once
// UTF-8 as this service accepts it: strict (no overlong forms, no surrogates, nothing
// above U+10FFFF), so every text that passes can be written back out unchanged.

#include <cstddef>
#include <string>
#include <string_view>

namespace labeld {

struct Utf8Char {
  char32_t code_point = 0;
  std::size_t length = 0;  // bytes taken; 0 when the bytes at the start are not one character
};

// The character at the start of `text`, which must not be empty.
Utf8Char decode_utf8_char(std::string_view text);

bool is_valid_utf8(std::string_view text);

// Each byte as the character of the same number (ISO 8859-1), written as UTF-8.
std::string latin1_to_utf8(std::string_view bytes);

}  // namespace labeld
