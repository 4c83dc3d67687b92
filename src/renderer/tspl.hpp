#pragma once
// The printer's command program for one label: set-up lines, one BITMAP with the whole
// label, and the PRINT line.

#include <string>
#include <string_view>

#include "core/json.hpp"
#include "renderer/printer_bitmap.hpp"

namespace labeld::renderer {

// "SIZE {w} mm,{h} mm" and the fixed set-up lines, each ended by CR LF. The sizes are the
// received values in their text form (40 stays "40", 40.0 stays "40.0"). A size that is not
// a finite number above 0 (true, a text, not-a-number, 0, -10) is refused with
// std::invalid_argument: the printer would be sent a SIZE it cannot take.
std::string build_tspl_header(const JsonValue& label_width_mm, const JsonValue& label_height_mm);

// `header`, then "BITMAP 0,0,{bytes_per_row},{bitmap_height},1," followed at once by the
// packed rows, then `tail`. The rows are most of a program (8 MB for a metre-square
// label), so they are copied once, into a string made at its final size.
std::string tspl_program(std::string_view header, const PrinterBitmap& bitmap, std::string_view tail);

// What a print's program holds around its rows, taken from the request's values so that the
// request need not be kept until the rows are ready: the header, and CR LF, "PRINT
// {copies}" CR LF. `copies` must be a count the printer takes, from 1 to 999999999: a whole
// number (a whole double such as 2.0 is written "2"), or a text of the digits 0 to 9 naming
// one, written as it came. Anything else is refused with std::invalid_argument: a text with
// other characters would end the PRINT line early and smuggle its own commands to the
// printer, and null, true, lists, fractions, 0 or negative counts print no label. Label
// sizes are refused as build_tspl_header refuses them.
struct ProgramFrame {
  std::string header;
  std::string tail;
};
ProgramFrame tspl_frame(const JsonValue& label_width_mm, const JsonValue& label_height_mm, const JsonValue& copies);

// The frame's header, graphic and tail; refusals as for tspl_frame.
std::string build_tspl_program(const JsonValue& label_width_mm, const JsonValue& label_height_mm,
                               const PrinterBitmap& bitmap, const JsonValue& copies);

}  // namespace labeld::renderer
