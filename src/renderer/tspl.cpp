#include "renderer/tspl.hpp"

#include <algorithm>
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

}  // namespace

std::string build_tspl_header(const JsonValue& label_width_mm, const JsonValue& label_height_mm) {
  std::string head = "SIZE " + text_form(label_width_mm) + " mm," + text_form(label_height_mm) + " mm";
  head += CRLF;
  for (std::string_view line : {"GAP 2 mm,0 mm", "DENSITY 8", "SPEED 4", "DIRECTION 1", "REFERENCE 0,0", "CLS",
                                "CODEPAGE 936"}) {
    head += line;
    head += CRLF;
  }
  return head;
}

std::string tspl_program(std::string_view header, const PrinterBitmap& bitmap, std::string_view tail) {
  const std::string bitmap_command = "BITMAP 0,0," + text_form(static_cast<std::int64_t>(bitmap.bytes_per_row)) + "," +
                                     text_form(static_cast<std::int64_t>(bitmap.bitmap_height)) + ",1,";
  std::string program;
  program.reserve(header.size() + bitmap_command.size() + bitmap.bitmap_data_bytes.size() + tail.size());
  program += header;
  program += bitmap_command;
  program += bitmap.bitmap_data_bytes;
  program += tail;
  return program;
}

ProgramFrame tspl_frame(const JsonValue& label_width_mm, const JsonValue& label_height_mm, const JsonValue& copies) {
  if (copies.IsString() && !is_digit_text({copies.GetString(), copies.GetStringLength()})) {
    throw std::invalid_argument("the number of copies must be written with the digits 0 to 9 only");
  }
  std::string print_line = std::string(CRLF) + "PRINT " + text_form(copies) + std::string(CRLF);
  return {build_tspl_header(label_width_mm, label_height_mm), std::move(print_line)};
}

std::string build_tspl_program(const JsonValue& label_width_mm, const JsonValue& label_height_mm,
                               const PrinterBitmap& bitmap, const JsonValue& copies) {
  const ProgramFrame frame = tspl_frame(label_width_mm, label_height_mm, copies);
  return tspl_program(frame.header, bitmap, frame.tail);
}

}  // namespace labeld::renderer
