// libFuzzer target: a label design as the print route receives it, rendered the whole way
// to the printer program and the history record text, in memory: the renderer's own
// render_label, then the steps of the handler that write files and queue left out.
//
// A body that begins with a blank runs without the Chinese font (plain text then takes the
// built-in face and any other text fails the request); every other body finds one.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <string>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/json.hpp"
#include "raster/dither.hpp"
#include "raster/image.hpp"
#include "raster/png_write.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/history_record.hpp"
#include "renderer/json_number.hpp"
#include "renderer/print_request.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/tspl.hpp"

namespace {

using namespace labeld;
using namespace labeld::renderer;

const char* const FONT_FILE = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// The service takes labels up to 20000 dots a side; rendering those is correct but makes
// each run take seconds. Smaller labels reach the same code.
constexpr std::int64_t FUZZ_LABEL_SIDE_DOTS = 1200;

const JsonValue NO_ELEMENTS(rapidjson::kArrayType);
const JsonValue ONE_COPY(1);

void render_design(std::string_view body, ChineseFont& chinese_font) {
  const auto data = parse_json(body);
  if (!data || !data->IsObject()) return;
  const JsonValue& label_width_mm = member_or(*data, "label_width_mm");
  const JsonValue& label_height_mm = member_or(*data, "label_height_mm");
  const std::int64_t width = label_dots(label_width_mm, "label_width_mm");
  const std::int64_t height = label_dots(label_height_mm, "label_height_mm");
  if (width > FUZZ_LABEL_SIDE_DOTS || height > FUZZ_LABEL_SIDE_DOTS) return;

  const raster::GreyImage label_image = render_label(*data, {nullptr, nullptr, &chinese_font});
  const JsonValue& copies = member_or(*data, "copies", ONE_COPY);
  const PrinterBitmap bitmap = img_to_printer_bitmap(label_image);
  const std::string program = build_tspl_program(label_width_mm, label_height_mm, bitmap, copies);
  const raster::BitImage preview = raster::floyd_steinberg(label_image);
  const std::string preview_png = raster::encode_png(preview);
  // The stored preview must pack to exactly the printed dots, or re-print differs.
  if (img_to_printer_bitmap(preview).bitmap_data_bytes != bitmap.bitmap_data_bytes) std::abort();
  TaskMetadata({label_width_mm, label_height_mm, member_or(*data, "canvas_width_front"),
                member_or(*data, "canvas_height_front"), member_or(*data, "elements", NO_ELEMENTS), copies})
      .text("20240102_030405", "wysiwyg_20240102_030405/label_preview__20240102_030405.png");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  ChineseFont chinese_font(body.starts_with(' ') ? std::vector<std::string>{} : std::vector<std::string>{FONT_FILE});
  // Failures are the request's answer, as long as they are exceptions.
  try {
    render_design(body, chinese_font);
  } catch (const std::exception&) {
  }
  return 0;
}
