/*
 * Writes JSON values in two layouts through templates that accept any output offering +=,
 * append(text, at, count) and append(count, char). The indented layout keeps member order and
 * non-ASCII bytes. The compact one sorts keys by bytes, adds no spaces and escapes everything
 * outside printable ASCII. ByteCount stands in for a string, so indented_json_size measures the
 * indented layout without building it.
 */
#include "core/json_writer.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <string_view>
#include <vector>

#include "core/text_form.hpp"
#include "core/utf8.hpp"

namespace labeld {
namespace {

constexpr char HEX_DIGITS[] = "0123456789abcdef";
constexpr char32_t REPLACEMENT_CHARACTER = 0xFFFD;

enum class NonAscii { keep, escape };

// What a layout is written into: a text, or a count of the bytes it would take.
class ByteCount {
 public:
  // Each operation mirrors the std::string call the templates make and only adds the number of
  // bytes that call would append.
  ByteCount& operator+=(char) { return add(1); }
  ByteCount& operator+=(std::string_view text) { return add(text.size()); }
  ByteCount& append(std::string_view, std::size_t, std::size_t count) { return add(count); }
  ByteCount& append(std::size_t count, char) { return add(count); }
  std::size_t bytes() const { return bytes_; }

 private:
  ByteCount& add(std::size_t count) {
    bytes_ += count;
    return *this;
  }
  std::size_t bytes_ = 0;
};

template <typename Out>
void append_u_escape(Out& out, char32_t unit) {
  out += "\\u";
  for (int shift = 12; shift >= 0; shift -= 4) {
    out += HEX_DIGITS[(unit >> shift) & 0xF];
  }
}

// Strings read by parse_json are valid UTF-8; any other byte that does not start a
// character is written as U+FFFD, so both writers always give valid UTF-8.
template <typename Out>
void append_string(Out& out, std::string_view text, NonAscii non_ascii) {
  out += '"';
  std::size_t at = 0;
  while (at < text.size()) {
    // Printable ASCII other than the quote and the backslash stays as it is; copying such
    // runs whole keeps a picture's megabyte of base64 from being appended byte by byte.
    const std::size_t plain_end =
        static_cast<std::size_t>(std::find_if(text.begin() + static_cast<std::ptrdiff_t>(at), text.end(),
                                              [](char c) {
                                                const auto byte = static_cast<unsigned char>(c);
                                                // 0x7F also ends a plain run, so that the sorted
                                                // layout can escape it; in the indented layout the
                                                // default case writes it back unchanged.
                                                return byte < 0x20 || byte >= 0x7F || byte == '"' || byte == '\\';
                                              }) -
                                 text.begin());
    out.append(text, at, plain_end - at);
    at = plain_end;
    if (at == text.size()) break;
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      switch (byte) {
        case '"':
          out += "\\\"";
          break;
        case '\\':
          out += "\\\\";
          break;
        case '\b':
          out += "\\b";
          break;
        case '\f':
          out += "\\f";
          break;
        case '\n':
          out += "\\n";
          break;
        case '\r':
          out += "\\r";
          break;
        case '\t':
          out += "\\t";
          break;
        default:
          if (byte < 0x20 || (byte == 0x7F && non_ascii == NonAscii::escape)) {
            append_u_escape(out, byte);
          } else {
            out += static_cast<char>(byte);
          }
      }
      ++at;
      continue;
    }
    Utf8Char next = decode_utf8_char(text.substr(at));
    // A length of 0 from decode_utf8_char marks a byte that does not start a valid character; that
    // single byte is then consumed as U+FFFD.
    const bool valid = next.length != 0;
    if (!valid) {
      next = {REPLACEMENT_CHARACTER, 1};
    }
    if (non_ascii == NonAscii::keep) {
      // The three bytes EF BF BD are U+FFFD encoded in UTF-8.
      out += valid ? text.substr(at, next.length) : std::string_view("\xEF\xBF\xBD");
    } else if (next.code_point > 0xFFFF) {
      // Code points above U+FFFF become a surrogate pair. For U+1F600 the offset is 0xF600, giving
      // 0xD83D and then 0xDE00.
      const char32_t offset = next.code_point - 0x10000;
      append_u_escape(out, 0xD800 + (offset >> 10));
      append_u_escape(out, 0xDC00 + (offset & 0x3FF));
    } else {
      append_u_escape(out, next.code_point);
    }
    at += next.length;
  }
  out += '"';
}

template <typename Out>
void append_number(Out& out, const JsonValue& value) {
  // Integers pass through text_form as they are. Only doubles need the non-finite spellings, which
  // are the same three that parse_json reads back.
  if (!value.IsDouble()) {
    out += text_form(value);
    return;
  }
  const double number = value.GetDouble();
  if (std::isnan(number)) {
    out += "NaN";
  } else if (std::isinf(number)) {
    out += number < 0 ? "-Infinity" : "Infinity";
  } else {
    out += text_form(number);
  }
}

// Null, booleans, numbers and strings: the same in both layouts apart from escaping.
template <typename Out>
void append_scalar(Out& out, const JsonValue& value, NonAscii non_ascii) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
      out += "null";
      break;
    case rapidjson::kFalseType:
      out += "false";
      break;
    case rapidjson::kTrueType:
      out += "true";
      break;
    case rapidjson::kNumberType:
      append_number(out, value);
      break;
    case rapidjson::kStringType:
      append_string(out, std::string_view(value.GetString(), value.GetStringLength()), non_ascii);
      break;
    // Both layouts handle arrays and objects before calling here, so these write nothing.
    case rapidjson::kArrayType:
    case rapidjson::kObjectType:
      break;
  }
}

template <typename Out>
void append_line_start(Out& out, std::size_t level) {
  out += '\n';
  // Level 3, for example, gives a newline followed by six spaces.
  out.append(2 * level, ' ');
}

template <typename Out>
void append_indented(Out& out, const JsonValue& value, std::size_t level) {
  // Empty arrays and objects stay on one line as [] and {}. Otherwise each item goes on its own
  // line one level deeper, and the closing bracket returns to the parent's level.
  if (value.IsArray() && !value.Empty()) {
    out += '[';
    const char* separator = "";
    for (const auto& item : value.GetArray()) {
      out += separator;
      append_line_start(out, level + 1);
      append_indented(out, item, level + 1);
      // The separator is written before every item except the first, so no trailing comma appears.
      separator = ",";
    }
    append_line_start(out, level);
    out += ']';
  } else if (value.IsObject() && value.MemberCount() != 0) {
    out += '{';
    const char* separator = "";
    for (const auto& member : value.GetObject()) {
      out += separator;
      append_line_start(out, level + 1);
      // Member names go through the same string writer as values, so their quoting and escaping
      // match.
      append_scalar(out, member.name, NonAscii::keep);
      out += ": ";
      append_indented(out, member.value, level + 1);
      separator = ",";
    }
    append_line_start(out, level);
    out += '}';
  } else if (value.IsArray()) {
    out += "[]";
  } else if (value.IsObject()) {
    out += "{}";
  } else {
    append_scalar(out, value, NonAscii::keep);
  }
}

void append_sorted(std::string& out, const JsonValue& value) {
  if (value.IsArray()) {
    out += '[';
    const char* separator = "";
    for (const auto& item : value.GetArray()) {
      out += separator;
      append_sorted(out, item);
      separator = ",";
    }
    out += ']';
  } else if (value.IsObject()) {
    std::vector<const JsonValue::Member*> members;
    members.reserve(value.MemberCount());
    for (const auto& member : value.GetObject()) {
      members.push_back(&member);
    }
    // Byte order of UTF-8 is code point order.
    std::stable_sort(members.begin(), members.end(), [](const JsonValue::Member* a, const JsonValue::Member* b) {
      return std::string_view(a->name.GetString(), a->name.GetStringLength()) <
             std::string_view(b->name.GetString(), b->name.GetStringLength());
    });
    out += '{';
    const char* separator = "";
    for (const auto* member : members) {
      out += separator;
      // With escaping, keys and string values come out as ASCII only.
      append_scalar(out, member->name, NonAscii::escape);
      out += ':';
      append_sorted(out, member->value);
      separator = ",";
    }
    out += '}';
  } else {
    append_scalar(out, value, NonAscii::escape);
  }
}

}  // namespace

std::string write_json_indented(const JsonValue& value) {
  std::string out;
  // At level 0 the opening bracket starts the text, with no newline before it.
  append_indented(out, value, 0);
  return out;
}

// level sets the indentation of the value's inner lines, so the count matches the value written
// that deep inside a larger indented text.
std::size_t indented_json_size(const JsonValue& value, std::size_t level) {
  ByteCount count;
  append_indented(count, value, level);
  return count.bytes();
}

std::string write_json_ascii_sorted(const JsonValue& value) {
  std::string out;
  append_sorted(out, value);
  return out;
}

}  // namespace labeld
