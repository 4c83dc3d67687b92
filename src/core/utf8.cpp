/*
 * Checks and converts UTF-8. decode_utf8_char reads one character by the length its lead byte
 * announces. is_valid_utf8 steps through a text with it, skipping ASCII runs eight or thirty-two
 * bytes at a time. latin1_to_utf8 writes each byte as a one- or two-byte character.
 */
#include "core/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace labeld {

Utf8Char decode_utf8_char(std::string_view text) {
  const auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
  const unsigned char lead = byte(0);
  if (lead < 0x80) {
    return {lead, 1};
  }
  std::size_t length = 0;
  char32_t code_point = 0;
  char32_t smallest = 0;
  // C0 and C1 are left out because they only start overlong two-byte forms. F5 and above would
  // start values past U+10FFFF.
  if (lead >= 0xC2 && lead <= 0xDF) {
    length = 2;
    code_point = lead & 0x1F;
    smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3;
    code_point = lead & 0x0F;
    smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4;
    code_point = lead & 0x07;
    smallest = 0x10000;
  } else {
    return {};
  }
  // A character cut off by the end of the text is refused.
  if (text.size() < length) {
    return {};
  }
  for (std::size_t k = 1; k < length; ++k) {
    if ((byte(k) & 0xC0) != 0x80) {
      return {};
    }
    code_point = (code_point << 6) | (byte(k) & 0x3F);
  }
  // Overlong forms decode below the smallest value of their length, e.g. E0 80 80 gives 0, below
  // 0x800.
  if (code_point < smallest || code_point > 0x10FFFF || (code_point >= 0xD800 && code_point <= 0xDFFF)) {
    return {};
  }
  return {code_point, length};
}

bool is_valid_utf8(std::string_view text) {
  std::size_t at = 0;
  while (at < text.size()) {
    // Bodies are mostly ASCII (base64 payloads): test 32 bytes at a time, as four blocks of
    // eight whose high bits are gathered first.
    if (text.size() - at >= 32) {
      std::uint64_t blocks[4];
      std::memcpy(blocks, text.data() + at, sizeof blocks);
      // Any set high bit among the 32 bytes means a non-ASCII byte somewhere; the 8-byte test and
      // then single characters take over from here.
      if (((blocks[0] | blocks[1] | blocks[2] | blocks[3]) & 0x8080808080808080ULL) == 0) {
        at += 32;
        continue;
      }
    }
    if (text.size() - at >= 8) {
      std::uint64_t block;
      std::memcpy(&block, text.data() + at, 8);
      if ((block & 0x8080808080808080ULL) == 0) {
        at += 8;
        continue;
      }
    }
    const Utf8Char next = decode_utf8_char(text.substr(at));
    if (next.length == 0) {
      return false;
    }
    at += next.length;
  }
  return true;
}

std::string latin1_to_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size() * 2);
  for (const char c : bytes) {
    const auto b = static_cast<unsigned char>(c);
    if (b < 0x80) {
      out.push_back(c);
    } else {
      // A byte of 0x80 and above has two high bits in the lead and six in the trail, e.g. 0xE9
      // gives C3 A9.
      out.push_back(static_cast<char>(0xC0 | (b >> 6)));
      out.push_back(static_cast<char>(0x80 | (b & 0x3F)));
    }
  }
  return out;
}

}  // namespace labeld
