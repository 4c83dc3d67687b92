#include "core/base64.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace labeld {
namespace {

constexpr std::uint8_t PAD = 64;
constexpr std::uint8_t SKIP = 65;

constexpr std::array<std::uint8_t, 256> make_table() {
  std::array<std::uint8_t, 256> table{};
  table.fill(SKIP);
  constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  for (std::uint8_t value = 0; value < 64; ++value) {
    table[static_cast<unsigned char>(ALPHABET[value])] = value;
  }
  table['='] = PAD;
  return table;
}

constexpr std::array<std::uint8_t, 256> TABLE = make_table();

// The fast path's tables: a character's six bits already at their place in a group of
// four, and bit 31 for any character that is not data, so that one test covers all four.
constexpr std::uint32_t NOT_DATA = 0x80000000u;

constexpr std::array<std::uint32_t, 256> make_shifted(unsigned shift) {
  std::array<std::uint32_t, 256> shifted{};
  for (unsigned byte = 0; byte < 256; ++byte) {
    shifted[byte] = TABLE[byte] < 64 ? std::uint32_t{TABLE[byte]} << shift : NOT_DATA;
  }
  return shifted;
}

constexpr std::array<std::uint32_t, 256> SHIFTED_0 = make_shifted(18);
constexpr std::array<std::uint32_t, 256> SHIFTED_1 = make_shifted(12);
constexpr std::array<std::uint32_t, 256> SHIFTED_2 = make_shifted(6);
constexpr std::array<std::uint32_t, 256> SHIFTED_3 = make_shifted(0);

bool is_ascii(std::string_view text) {
  std::size_t at = 0;
  std::uint64_t high = 0;
  // Eight bytes at a time without an early exit, so the loop vectorises.
  for (; at + 8 <= text.size(); at += 8) {
    std::uint64_t block;
    std::memcpy(&block, text.data() + at, 8);
    high |= block;
  }
  for (; at < text.size(); ++at) {
    high |= static_cast<unsigned char>(text[at]);
  }
  return (high & 0x8080808080808080ULL) == 0;
}

}  // namespace

Base64Result lenient_base64_decode(std::string_view text, HighBytes high_bytes) {
  Base64Result result;
  if (high_bytes == HighBytes::refuse && !is_ascii(text)) {
    result.status = Base64Status::non_ascii;
    return result;
  }
  // Written through a pointer into a buffer of the largest possible size (plus one spare
  // byte for the fast path's four-byte stores): appending byte by byte costs several
  // times the decoding itself on large payloads.
  std::string& out = result.bytes;
  out.resize(text.size() / 4 * 3 + 4);
  char* write = out.data();
  const auto* data = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t at = 0;
  std::size_t quad_pos = 0;  // alphabet characters of the open group
  std::size_t pads = 0;      // "=" seen since the group's last alphabet character
  std::uint32_t bits = 0;
  while (at < size) {
    if (quad_pos == 0) {
      // Fast path for the common case: whole groups of four alphabet characters.
      while (size - at >= 4) {
        const std::uint32_t group =
            SHIFTED_0[data[at]] | SHIFTED_1[data[at + 1]] | SHIFTED_2[data[at + 2]] | SHIFTED_3[data[at + 3]];
        if (group & NOT_DATA) {
          break;
        }
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(group >> 16), static_cast<std::uint8_t>(group >> 8),
                                       static_cast<std::uint8_t>(group), 0};
        std::memcpy(write, bytes, 4);
        write += 3;
        at += 4;
        result.data_characters += 4;
      }
      if (at == size) {
        break;
      }
    }
    const std::uint8_t value = TABLE[data[at++]];
    if (value == PAD) {
      // Padding only counts after the second character of a group; when it fills the
      // group the data is complete and the rest of the text is ignored.
      if (quad_pos >= 2 && quad_pos + ++pads >= 4) {
        break;
      }
      continue;
    }
    if (value >= 64) {
      continue;
    }
    pads = 0;
    ++result.data_characters;
    bits = bits << 6 | value;
    if (quad_pos == 0) {
      quad_pos = 1;
      continue;
    }
    // Each further character completes one byte.
    const unsigned spare = 2 * (4 - quad_pos) - 2;  // bits below the completed byte: 4, 2, 0
    *write++ = static_cast<char>(bits >> spare & 0xFF);
    bits &= (1u << spare) - 1;
    quad_pos = (quad_pos + 1) % 4;
  }
  out.resize(static_cast<std::size_t>(write - out.data()));
  if (quad_pos >= 2 && quad_pos + pads >= 4) {
    return result;  // ended by the padding that completes the group
  }
  if (quad_pos == 1) {
    result.status = Base64Status::one_extra_char;
  } else if (quad_pos != 0) {
    result.status = Base64Status::incorrect_padding;
  }
  return result;
}

}  // namespace labeld
