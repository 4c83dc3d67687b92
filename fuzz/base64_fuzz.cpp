// libFuzzer target: the lenient base64 decoder against a plain character-by-character
// decoder of the same rules. The real one takes whole groups of four on a fast path and
// writes through a pre-sized buffer, so any disagreement or stray write shows up here.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>

#include "core/base64.hpp"

namespace {

using labeld::Base64Result;
using labeld::Base64Status;
using labeld::HighBytes;

int alphabet_value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// One character at a time: "=" after the second or third character of a group is padding
// and ends the text once it fills the group; any other character outside the alphabet is
// skipped, and so is a "=" where it cannot be padding.
Base64Result reference_decode(std::string_view text, HighBytes high_bytes) {
  Base64Result result;
  if (high_bytes == HighBytes::refuse) {
    for (const char c : text) {
      if (static_cast<unsigned char>(c) > 127) {
        result.status = Base64Status::non_ascii;
        return result;
      }
    }
  }
  int group[4] = {};
  std::size_t open = 0;
  std::size_t pads = 0;
  for (const char c : text) {
    if (c == '=') {
      if (open >= 2 && open + ++pads >= 4) break;
      continue;
    }
    const int value = alphabet_value(static_cast<unsigned char>(c));
    if (value < 0) continue;
    pads = 0;
    ++result.data_characters;
    group[open++] = value;
    if (open == 4) {
      result.bytes += static_cast<char>(group[0] << 2 | group[1] >> 4);
      result.bytes += static_cast<char>((group[1] & 15) << 4 | group[2] >> 2);
      result.bytes += static_cast<char>((group[2] & 3) << 6 | group[3]);
      open = 0;
    }
  }
  if (open >= 2) result.bytes += static_cast<char>(group[0] << 2 | group[1] >> 4);
  if (open >= 3) result.bytes += static_cast<char>((group[1] & 15) << 4 | group[2] >> 2);
  if (open >= 2 && open + pads >= 4) return result;
  if (open == 1) result.status = Base64Status::one_extra_char;
  if (open >= 2) result.status = Base64Status::incorrect_padding;
  return result;
}

void check(std::string_view text, HighBytes high_bytes) {
  const Base64Result got = labeld::lenient_base64_decode(text, high_bytes);
  const Base64Result want = reference_decode(text, high_bytes);
  if (got.status != want.status) std::abort();
  if (got.status == Base64Status::non_ascii) return;
  if (got.data_characters != want.data_characters) std::abort();
  if (got.status == Base64Status::ok && got.bytes != want.bytes) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  check(text, HighBytes::refuse);
  check(text, HighBytes::skip);
  return 0;
}
