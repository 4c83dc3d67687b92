// libFuzzer target: a label design as the print route receives it, rendered the whole way
// to the printer program and the history record text, in memory. Nothing is written to
// disk and nothing is queued, so the print handler's own glue is repeated here, step for
// step, with the file and queue steps left out.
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
#include "renderer/element.hpp"
#include "renderer/history_record.hpp"
#include "renderer/json_number.hpp"
#include "renderer/placement.hpp"
#include "renderer/print_request.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/size_limits.hpp"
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

std::int64_t label_dots(const JsonValue& millimetres) {
  const auto number = number_of(millimetres);
  if (!number) throw std::invalid_argument("not a number");
  return truncate_toward_zero(*number * DPI_PRINTER / 25.4, "label size");
}

void render_elements(const JsonValue& elements, double scale_x, double scale_y, raster::GreyImage& label_image) {
  if (!elements.IsArray()) return;
  for (rapidjson::SizeType i = 0; i < elements.Size(); ++i) {
    const JsonValue& element = elements[i];
    const Placement placement = place_element(i, element, scale_x, scale_y);
    const JsonValue& type = member_or(element, "type");
    if (!type.IsString()) continue;
    const ElementJob job{i, element, placement.geometry, placement.box, scale_x, scale_y};
    const std::string_view kind(type.GetString(), type.GetStringLength());
    if (kind == "text") render_text_element(job, label_image);
    if (kind == "image") render_image_element(job, label_image);
    if (kind == "table") render_table_element(job, label_image);
  }
}

void render_design(std::string_view body) {
  const auto data = parse_json(body);
  if (!data || !data->IsObject()) return;
  const JsonValue& label_width_mm = member_or(*data, "label_width_mm");
  const JsonValue& label_height_mm = member_or(*data, "label_height_mm");
  const JsonValue& canvas_width_front = member_or(*data, "canvas_width_front");
  const JsonValue& canvas_height_front = member_or(*data, "canvas_height_front");
  const JsonValue& elements = member_or(*data, "elements", NO_ELEMENTS);
  const JsonValue& copies = member_or(*data, "copies", ONE_COPY);

  const std::int64_t width = label_dots(label_width_mm);
  const std::int64_t height = label_dots(label_height_mm);
  if (width < 0 || height < 0) return;
  check_label_size(width, height);
  if (width > FUZZ_LABEL_SIDE_DOTS || height > FUZZ_LABEL_SIDE_DOTS) return;
  raster::GreyImage label_image(static_cast<int>(width), static_cast<int>(height), 255);

  discover_chinese_font_while_missing();
  const auto canvas_width = number_of(canvas_width_front);
  const auto canvas_height = number_of(canvas_height_front);
  if (!canvas_width || !canvas_height || *canvas_width == 0 || *canvas_height == 0) return;
  render_elements(elements, static_cast<double>(width) / *canvas_width, static_cast<double>(height) / *canvas_height,
                  label_image);

  const PrinterBitmap bitmap = img_to_printer_bitmap(label_image);
  const std::string program = build_tspl_program(label_width_mm, label_height_mm, bitmap, copies);
  const raster::BitImage preview = raster::floyd_steinberg(label_image);
  const std::string preview_png = raster::encode_png(preview);
  // The stored preview must pack to exactly the printed dots, or re-print differs.
  if (img_to_printer_bitmap(preview).bitmap_data_bytes != bitmap.bitmap_data_bytes) std::abort();
  task_metadata_text("20240102_030405",
                     {label_width_mm, label_height_mm, canvas_width_front, canvas_height_front, elements, copies},
                     "wysiwyg_20240102_030405/label_preview__20240102_030405.png");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view body(reinterpret_cast<const char*>(data), size);
  const ScopedChineseFontCandidates fonts(body.starts_with(' ') ? std::vector<std::string>{}
                                                                : std::vector<std::string>{FONT_FILE});
  // Failures are the request's answer, as long as they are exceptions.
  try {
    render_design(body);
  } catch (const std::exception&) {
  }
  return 0;
}
