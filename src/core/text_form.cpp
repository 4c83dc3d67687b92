/*
 * Writes values for log lines and messages. append_value walks a JSON value, writing null,
 * booleans and numbers in fixed words or digits and recursing into arrays and objects. Strings
 * inside them go through append_quoted, which picks a quote and makes control characters visible
 * through append_control, the same helper with_controls_escaped applies to bare text. Doubles go
 * through append_double, which reshapes the shortest scientific digits into fixed form when the
 * decimal exponent is -4 to 15.
 */
#include "core/text_form.hpp"

#include <charconv>
#include <cmath>
#include <string_view>

namespace labeld {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";

void append_double(std::string& out, double value) {
  if (std::isnan(value)) {
    out += "nan";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  // Shortest round-trip digits in scientific form, e.g. "-1.5e+16"; the choice between
  // that and the fixed form depends on the decimal exponent of those shortest digits.
  char buffer[32];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::scientific);
  const std::string_view scientific(buffer, static_cast<std::size_t>(result.ptr - buffer));
  const std::size_t e_at = scientific.find('e');
  int exponent = 0;
  // The exponent after 'e' skips a '+' but keeps a '-', so "1.2e-04" gives -4 and "1.5e+16" gives
  // 16.
  std::from_chars(scientific.data() + e_at + (scientific[e_at + 1] == '+' ? 2 : 1), result.ptr, exponent);
  // Outside the fixed range the scientific text is kept as it is, e.g. 0.00001 stays "1e-05".
  if (exponent < -4 || exponent >= 16) {
    out += scientific;
    return;
  }
  std::string_view mantissa = scientific.substr(0, e_at);
  if (mantissa.front() == '-') {
    out += '-';
    mantissa.remove_prefix(1);
  }
  // The mantissa's digits without the point: "1.2345" gives "12345", "1" gives "1".
  std::string digits;
  digits += mantissa.front();
  if (mantissa.size() > 2) {
    digits += mantissa.substr(2);  // the digits after "d."
  }
  // Leading zeros after "0.": 0.00012 is "1.2e-04", so 3 zeros then "12" give "0.00012".
  if (exponent < 0) {
    out += "0.";
    out.append(static_cast<std::size_t>(-exponent - 1), '0');
    out += digits;
    return;
  }
  const auto int_digits = static_cast<std::size_t>(exponent) + 1;
  // Too few digits for the integer part are padded with zeros: 100 is "1e+02", giving "100.0".
  // Otherwise the point splits them: 1234.5 gives "1234" and "5".
  if (digits.size() <= int_digits) {
    out += digits;
    out.append(int_digits - digits.size(), '0');
    out += ".0";
  } else {
    out.append(digits, 0, int_digits);
    out += '.';
    out.append(digits, int_digits);
  }
}

template <typename Integer>
void append_integer(std::string& out, Integer value) {
  // 24 bytes hold the 20 digits of the largest unsigned 64-bit value or a sign and 19 digits.
  char buffer[24];
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
  out.append(buffer, result.ptr);
}

// Appends the character at `text[k]` when it is a control character (C0, DEL or a C1
// control, which is two bytes in UTF-8) in its visible form, and returns how many bytes it
// took; 0 for any other character, which the caller writes itself.
std::size_t append_control(std::string& out, std::string_view text, std::size_t k) {
  const auto append_hex = [&](unsigned byte) {
    out += "\\x";
    out += HEX_DIGITS[byte >> 4];
    out += HEX_DIGITS[byte & 0xF];
  };
  const auto byte = static_cast<unsigned char>(text[k]);
  if (byte == '\n') {
    out += "\\n";
  } else if (byte == '\r') {
    out += "\\r";
  } else if (byte == '\t') {
    out += "\\t";
  } else if (byte < 0x20 || byte == 0x7F) {
    append_hex(byte);
  } else if (byte == 0xC2 && k + 1 < text.size() && static_cast<unsigned char>(text[k + 1]) <= 0x9F &&
             static_cast<unsigned char>(text[k + 1]) >= 0x80) {
    append_hex(static_cast<unsigned char>(text[k + 1]));
    return 2;
  } else {
    return 0;
  }
  return 1;
}

// A string inside an array or object: quoted so that its limits and its control
// characters stay visible in a log line.
void append_quoted(std::string& out, std::string_view text) {
  const bool has_single = text.find('\'') != std::string_view::npos;
  const bool has_double = text.find('"') != std::string_view::npos;
  // Single quotes unless the text has single quotes and no double ones: it's becomes "it's". A
  // text with both keeps single quotes and escapes them.
  const char quote = has_single && !has_double ? '"' : '\'';
  out += quote;
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (text[k] == '\\' || text[k] == quote) {
      out += '\\';
      out += text[k];
    } else if (const std::size_t taken = append_control(out, text, k); taken > 0) {
      // The loop adds the last byte itself, so a two-byte C1 control moves k on by one more.
      k += taken - 1;
    } else {
      out += text[k];
    }
  }
  out += quote;
}

void append_value(std::string& out, const JsonValue& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      out += "None";
      return;
    case rapidjson::kFalseType:
      out += "False";
      return;
    case rapidjson::kTrueType:
      out += "True";
      return;
    case rapidjson::kStringType:
      append_quoted(out, std::string_view(value.GetString(), value.GetStringLength()));
      return;
    case rapidjson::kNumberType:
      // Doubles first; integers that fit no signed 64-bit value, i.e. above its maximum, fall to
      // the unsigned branch.
      if (value.IsDouble()) {
        append_double(out, value.GetDouble());
      } else if (value.IsInt64()) {
        append_integer(out, value.GetInt64());
      } else {
        append_integer(out, value.GetUint64());
      }
      return;
    case rapidjson::kArrayType: {
      out += '[';
      const char* separator = "";
      for (const auto& item : value.GetArray()) {
        out += separator;
        append_value(out, item);
        separator = ", ";
      }
      out += ']';
      return;
    }
    case rapidjson::kObjectType: {
      out += '{';
      const char* separator = "";
      for (const auto& member : value.GetObject()) {
        out += separator;
        append_value(out, member.name);
        out += ": ";
        append_value(out, member.value);
        separator = ", ";
      }
      out += '}';
      return;
    }
  }
}

}  // namespace

std::string text_form(const JsonValue& value) {
  // A top-level string is returned bare, unquoted and with its controls unchanged.
  if (value.IsString()) {
    return std::string(value.GetString(), value.GetStringLength());
  }
  std::string out;
  append_value(out, value);
  return out;
}

std::string with_controls_escaped(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t k = 0; k < text.size(); ++k) {
    if (const std::size_t taken = append_control(out, text, k); taken > 0) {
      k += taken - 1;
    } else {
      out += text[k];
    }
  }
  return out;
}

std::string text_form(double value) {
  std::string out;
  append_double(out, value);
  return out;
}

std::string text_form(std::int64_t value) {
  std::string out;
  append_integer(out, value);
  return out;
}

std::string two_decimals(double value) {
  if (std::isnan(value)) {
    return "nan";  // never "-nan"
  }
  // Fixed notation of DBL_MAX has 309 integer digits.
  char buffer[320];
  // Precision 2 in fixed form rounds from the exact binary value; infinities come out as "inf" and
  // "-inf".
  const auto result = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::fixed, 2);
  return std::string(buffer, result.ptr);
}

}  // namespace labeld
