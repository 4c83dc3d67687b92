/*
 * Percent-decodes and percent-encodes request paths. It also turns a request target into a form
 * fit for log lines, decoding only the escapes that neither inject control characters nor break
 * UTF-8. All three walk the text byte by byte and share escape_at, which recognises one "%XX"
 * escape.
 */
#include "http/url.hpp"

#include <optional>

#include "core/utf8.hpp"

namespace labeld::http {

namespace {

// -1 marks a byte that is not a hexadecimal digit, so escape_at can reject escapes such as "%zz".
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// The byte an escape at `pos` stands for, or nothing when there is no escape there.
std::optional<unsigned char> escape_at(std::string_view text, std::size_t pos) {
  // Both digits must lie inside `text`: "%4" at the end is not an escape and is kept as it is.
  if (text[pos] != '%' || pos + 2 >= text.size()) return std::nullopt;
  const int high = hex_value(text[pos + 1]);
  const int low = hex_value(text[pos + 2]);
  if (high < 0 || low < 0) return std::nullopt;
  return static_cast<unsigned char>(high * 16 + low);
}

bool is_path_safe(unsigned char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  return std::string_view("-._~!$'()*+,;:/").find(static_cast<char>(c)) != std::string_view::npos;
}

bool is_control(unsigned char c) { return c < 0x20 || c == 0x7F; }

}  // namespace

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    if (const auto byte = escape_at(text, i)) {
      out += static_cast<char>(*byte);
      // Skips the two digits; with the loop's ++i the whole escape is consumed. Decoded bytes are
      // not scanned again, so "%2541" gives "%41", not "A".
      i += 2;
    } else {
      out += text[i];
    }
  }
  return out;
}

std::string percent_encode_path(std::string_view text) {
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (const char c : text) {
    // Unsigned, so that bytes above 0x7F index HEX with nibbles 0 to 15: "é" (0xC3 0xA9) becomes
    // "%C3%A9".
    const auto byte = static_cast<unsigned char>(c);
    if (is_path_safe(byte)) {
      out += c;
    } else {
      out += '%';
      out += HEX[byte >> 4];
      out += HEX[byte & 0x0F];
    }
  }
  return out;
}

std::string target_for_display(std::string_view target) {
  std::string out;
  out.reserve(target.size());
  for (std::size_t i = 0; i < target.size(); ++i) {
    const auto byte = escape_at(target, i);
    // A control escape such as "%0A" is copied as its three literal characters, so no line break
    // reaches the log.
    if (byte && !is_control(*byte)) {
      out += static_cast<char>(*byte);
      i += 2;
    } else {
      out += target[i];
    }
  }
  // All or nothing: "/a%20b" shows as "/a b", but a target containing "%FF" anywhere is shown
  // exactly as received.
  return is_valid_utf8(out) ? out : std::string(target);
}

}  // namespace labeld::http
