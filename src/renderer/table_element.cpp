#include "renderer/table_element.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/json.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/json_number.hpp"
#include "renderer/size_limits.hpp"
#include "renderer/table_grid.hpp"

namespace labeld::renderer {
namespace {

// The numeric comparison with 0: null is tested before, and a text, list or object cannot
// be compared, which ends the whole request.
bool at_most_zero(const JsonValue& value, const char* key) {
  const auto number = number_of(value);
  if (!number) throw std::invalid_argument(std::string("table '") + key + "' is not a number: " + text_form(value));
  return *number <= 0;
}

// A positive count as a whole number, its fraction dropped. Nothing for NaN, which skips
// the element.
// Counts beyond int64 are held at its top; any count above the grid's size draws the same.
std::optional<std::int64_t> whole_count(const JsonValue& value) {
  const double number = *number_of(value);
  if (std::isnan(number)) return std::nullopt;
  if (std::isinf(number)) throw std::overflow_error("cannot convert an infinite table count to a whole number");
  constexpr double INT64_TOP = 9223372036854775807.0;
  return number >= INT64_TOP ? INT64_MAX : static_cast<std::int64_t>(number);
}

void log_skip(const char* reason, const JsonValue& element, const std::string& rows, const std::string& cols) {
  log::error(" Table element with ID " + text_form(member_or(element, "id")) + " has " + reason +
             " 'rows' or 'cols' data: rows=" + rows + ", cols=" + cols + ". Skipping this element.");
}

}  // namespace

std::optional<ElementPaste> render_table_element(const ElementJob& job) {
  const JsonValue& element = job.element;
  log::info(" Processing table element data: " + text_form(element));

  const JsonValue& rows_value = member_or(element, "rows");
  const JsonValue& cols_value = member_or(element, "cols");
  if (rows_value.IsNull() || cols_value.IsNull() || at_most_zero(rows_value, "rows") ||
      at_most_zero(cols_value, "cols")) {
    log_skip("invalid", element, text_form(rows_value), text_form(cols_value));
    return std::nullopt;
  }
  const std::optional<std::int64_t> rows = whole_count(rows_value);
  if (!rows) {
    log_skip("non-integer", element, text_form(rows_value), text_form(cols_value));
    return std::nullopt;
  }
  const std::optional<std::int64_t> cols = whole_count(cols_value);
  if (!cols) {
    log_skip("non-integer", element, text_form(*rows), text_form(cols_value));
    return std::nullopt;
  }

  // The node's size before its own scale, which the fit chain applies.
  const std::int64_t initial_table_width_px =
      truncate_toward_zero(*number_of(*job.geometry.width) * job.scale_x_canvas_to_printer, "table width");
  const std::int64_t initial_table_height_px =
      truncate_toward_zero(*number_of(*job.geometry.height) * job.scale_y_canvas_to_printer, "table height");
  const std::int64_t w = std::max<std::int64_t>(1, initial_table_width_px);
  const std::int64_t h = std::max<std::int64_t>(1, initial_table_height_px);
  check_canvas_size(w, h);
  const MemoryCharge canvas_held = charge_canvas("Table", job.i, w * h, job.context);
  // The name is the grid image's usual one, kept; it is grey, not RGBA: the grid is black lines on
  // white with nothing see-through, and grey gives the same dots at a quarter of the memory.
  const raster::GreyImage initial_table_img_rgba =
      draw_table_grid(*rows, *cols, static_cast<int>(w), static_cast<int>(h));
  log::info(" Table element " + integer_text(job.i) + " (Initial drawn): " + text_form(w) + "x" + text_form(h));

  std::optional<ElementPaste> paste =
      fit_element("Table", job.i, initial_table_img_rgba, job.geometry, job.box, job.context);
  log::info("Table element successfully rendered and pasted.");
  return paste;
}

}  // namespace labeld::renderer
