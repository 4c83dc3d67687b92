#include "renderer/tspl.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <stdexcept>
#include <string_view>
#include <utility>

#include "core/text_form.hpp"

namespace labeld::renderer {
namespace {

constexpr std::string_view CRLF = "\r\n";

bool is_digit_text(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The printer takes at most this many labels in one PRINT command.
constexpr std::int64_t MAX_COPIES = 999'999'999;
const std::string COPIES_RANGE = "from 1 to " + text_form(MAX_COPIES);

// A value named in a refusal: scalars in their text form, texts, lists and objects by their
// kind, since they may be as large as the body.
std::string described(const JsonValue& value) {
  if (value.IsString()) return "a text";
  if (value.IsArray()) return "a list";
  if (value.IsObject()) return "an object";
  return text_form(value);
}

// The size as the printer reads it in the SIZE line: a plain number of millimetres above 0.
// true and false would reach it as "True" and "False", not-a-number as "nan".
void require_label_size(const JsonValue& size, const char* key) {
  const bool positive_number = size.IsNumber() && std::isfinite(size.GetDouble()) && size.GetDouble() > 0;
  if (!positive_number) {
    throw std::invalid_argument(std::string(key) + " must be a number of millimetres above 0, not " + described(size));
  }
}

// The count as the PRINT line carries it: a whole number the printer takes, or the digits
// of a text as they came.
std::string print_count(const JsonValue& copies) {
  if (copies.IsString()) {
    const std::string_view text(copies.GetString(), copies.GetStringLength());
    if (!is_digit_text(text)) {
      throw std::invalid_argument("the number of copies must be written with the digits 0 to 9 only");
    }
    const std::string_view digits = text.substr(std::min(text.find_first_not_of('0'), text.size()));
    if (digits.empty() || digits.size() > 9)
      throw std::invalid_argument("the number of copies must be " + COPIES_RANGE);
    return std::string(text);
  }
  // A whole double (2.0, as some clients send it) is the count it names, written as digits:
  // "PRINT 2.0" is no count to the printer.
  const bool whole =
      copies.IsNumber() && std::isfinite(copies.GetDouble()) && copies.GetDouble() == std::trunc(copies.GetDouble());
  if (!whole) throw std::invalid_argument("the number of copies must be a whole number, not " + described(copies));
  const double count = copies.GetDouble();
  if (count < 1 || count > static_cast<double>(MAX_COPIES)) {
    throw std::invalid_argument("the number of copies must be " + COPIES_RANGE + ", not " + described(copies));
  }
  return text_form(static_cast<std::int64_t>(count));  // a whole number, checked above
}

}  // namespace

std::string build_tspl_header(const JsonValue& label_width_mm, const JsonValue& label_height_mm) {
  require_label_size(label_width_mm, "label_width_mm");
  require_label_size(label_height_mm, "label_height_mm");
  std::string head = "SIZE " + text_form(label_width_mm) + " mm," + text_form(label_height_mm) + " mm";
  head += CRLF;
  for (std::string_view line :
       {"GAP 2 mm,0 mm", "DENSITY 8", "SPEED 4", "DIRECTION 1", "REFERENCE 0,0", "CLS", "CODEPAGE 936"}) {
    head += line;
    head += CRLF;
  }
  return head;
}

std::string tspl_program(std::string_view header, const PrinterBitmap& bitmap, std::string_view tail) {
  const std::string bitmap_command =
      "BITMAP 0,0," + integer_text(bitmap.bytes_per_row) + "," + integer_text(bitmap.bitmap_height) + ",1,";
  std::string program;
  program.reserve(header.size() + bitmap_command.size() + bitmap.bitmap_data_bytes.size() + tail.size());
  program += header;
  program += bitmap_command;
  program += bitmap.bitmap_data_bytes;
  program += tail;
  return program;
}

ProgramFrame tspl_frame(const JsonValue& label_width_mm, const JsonValue& label_height_mm, const JsonValue& copies) {
  std::string print_line = std::string(CRLF) + "PRINT " + print_count(copies) + std::string(CRLF);
  return {build_tspl_header(label_width_mm, label_height_mm), std::move(print_line)};
}

std::string build_tspl_program(const JsonValue& label_width_mm, const JsonValue& label_height_mm,
                               const PrinterBitmap& bitmap, const JsonValue& copies) {
  const ProgramFrame frame = tspl_frame(label_width_mm, label_height_mm, copies);
  return tspl_program(frame.header, bitmap, frame.tail);
}

}  // namespace labeld::renderer
