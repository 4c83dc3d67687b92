/*
 * Renders one text element. It picks the stored Chinese font, or the built-in default for plain
 * ASCII text when that font is absent, and derives a supersampled pixel size. It draws the
 * layout's coverage into a grey canvas that is size-checked and charged first, then hands the
 * canvas to fit_element. Layout or drawing failures skip the element; bad values or a missing
 * Chinese font fail the request.
 */
#include "renderer/text_element.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

#include "core/errors.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "raster/font_face.hpp"
#include "raster/text_layout.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/element.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/json_number.hpp"
#include "renderer/size_limits.hpp"

namespace labeld::renderer {

namespace {

// Stands in only when the fontSize member is absent; a present member is read as it is, whatever
// its kind.
constexpr int DEFAULT_FONT_SIZE = 24;

double number_or_fail(const JsonValue& value, const char* what) {
  const std::optional<double> number = number_of(value);
  if (!number) throw std::invalid_argument(std::string(what) + " must be a number, not " + text_form(value));
  return *number;
}

bool contains_non_ascii(std::string_view text) {
  // Every byte of a multi-byte UTF-8 sequence is above 0x7F, so one such byte marks text that
  // needs the stored font.
  return std::any_of(text.begin(), text.end(), [](char c) { return static_cast<unsigned char>(c) > 0x7F; });
}

// The font the error lines name: the built-in default font has neither path nor size.
std::string font_description(const raster::FontFace& font) {
  const std::string path = font.path() ? *font.path() : "N/A";
  const std::string size = font.is_default() ? "N/A" : text_form(std::int64_t{font.pixel_size()});
  return "(path: " + path + ", size: " + size + ")";
}

// The stored Chinese font serves all text; without it only plain ASCII can be drawn,
// with the built-in default font. Returns the empty text for that default.
std::string font_path_for(const ChineseFont& chinese_font, const std::string& text_content) {
  const std::string stored = chinese_font.path();
  // An empty path with ASCII text is returned as it is and later selects the default font.
  if (stored.empty() && contains_non_ascii(text_content)) {
    log::error("Cannot render Chinese text '" + text_content +
               "' because required font 'wqy-zenhei' could not be loaded. Please ensure 'wqy-zenhei' font is "
               "installed on the server at its standard location (e.g., "
               "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc) and your application has read permissions.");
    throw value_error("Missing Chinese font. Please install 'wqy-zenhei' font on the server.");
  }
  return stored;
}

raster::FontFace load_font(const std::string& font_to_use_path, const std::string& text_content, int size) {
  // A stored font that fails with an io_error also falls back to the default; other failures
  // propagate.
  if (!font_to_use_path.empty()) {
    try {
      return raster::FontFace::load(font_to_use_path, size);
    } catch (const io_error& failure) {
      // The file was usable at discovery; it may have been removed or damaged since.
      log::warning_with_failure("Could not create Glyphbox instance with size " + text_form(std::int64_t{size}) +
                                    " from " + font_to_use_path + ": " + failure.what() +
                                    ". Falling back to default font if possible.",
                                failure);
      return raster::FontFace::load_default(size);
    }
  }
  raster::FontFace font = raster::FontFace::load_default(size);
  log::warning("No specific font loaded, using default for ASCII text: '" + text_content + "'");
  return font;
}

}  // namespace

int initial_draw_font_size(const JsonValue& font_size_konva_base, const JsonValue& scale_y_konva_node,
                           double scale_y_canvas_to_printer) {
  const double effective_konva_font_size_for_calc =
      number_or_fail(font_size_konva_base, "fontSize") * number_or_fail(scale_y_konva_node, "scaleY");
  const double printer_size = effective_konva_font_size_for_calc * scale_y_canvas_to_printer;
  // Non-finite products are refused here, before truncation and the cast below.
  check_finite(printer_size, "font size");
  // Any finite size is valid: the bounds below take what no integer type could hold.
  const double target_printer_logical_font_size_px = std::trunc(printer_size);
  // Example: fontSize 12, scaleY 1.5 and printer scale 2 give 36 dots, which is 288 at factor 8. A
  // value of 0.4 dots, or any negative one, truncates to 0 or below and is raised to 1. 200 dots
  // gives 1600, which is capped at 1500.
  const double supersampled = std::max(1.0, target_printer_logical_font_size_px * HI_RES_RENDER_FACTOR);
  // The value lies in [1, 1500] here, so the cast to int cannot overflow.
  return static_cast<int>(std::min(supersampled, double{MAX_HI_RES_FONT_SIZE}));
}

// Integer division: size 35 gives 3 rows, while size 15 gives 1, which is raised to 2.
int vertical_buffer(int font_pixel_size) { return std::max(2, font_pixel_size / 10); }

std::optional<ElementPaste> render_text_element(const ElementJob& job) {
  static const JsonValue default_font_size(DEFAULT_FONT_SIZE);

  const JsonValue* content = find_member(job.element, "content");
  const JsonValue* font_size_konva_base = find_member(job.element, "fontSize");
  if (font_size_konva_base == nullptr) font_size_konva_base = &default_font_size;
  if (content != nullptr && !content->IsString()) {
    throw std::invalid_argument("text content must be a string, not " + text_form(*content));
  }
  const std::string text_content =
      content != nullptr ? std::string(content->GetString(), content->GetStringLength()) : std::string();

  // The font is settled before the size is read, so a missing Chinese font fails before fontSize
  // is examined.
  const std::string font_to_use_path = font_path_for(*job.context.chinese_font, text_content);
  const int draw_font_size =
      initial_draw_font_size(*font_size_konva_base, *job.geometry.scale_y, job.scale_y_canvas_to_printer);
  const raster::FontFace current_font = load_font(font_to_use_path, text_content, draw_font_size);

  std::optional<raster::TextLayout> layout;
  try {
    layout.emplace(current_font, text_content);
  } catch (const std::exception& failure) {
    log::error_with_failure("Failed to get text bbox for '" + text_content + "' with current_font " +
                                font_description(current_font) + ": " + failure.what() + ". Skipping element.",
                            failure);
    return std::nullopt;
  }

  const raster::TextBox& box = layout->box();
  // The box may start left of or above the origin, so each side is the box's extent, at least 1.
  // The buffer rows are added below the text.
  const std::int64_t width = std::max<std::int64_t>(1, box.right - box.left);
  const std::int64_t height =
      std::max<std::int64_t>(1, box.bottom - box.top) + vertical_buffer(current_font.pixel_size());
  check_canvas_size(width, height);
  // The charge lives until return, which covers fit_element's work on this canvas.
  const MemoryCharge canvas_held = charge_canvas("Text", job.i, width * height, job.context);
  // Black ink on the transparent fill: its alpha says everything, so only that is drawn
  // and carried through the fit chain.
  raster::GreyImage canvas(static_cast<int>(width), static_cast<int>(height), 0);

  try {
    // Shifting by the negated box origin puts the box's top-left corner at pixel (0, 0).
    layout->draw_coverage(canvas, -box.left, -box.top);
  } catch (const std::exception& failure) {
    log::error_with_failure("Failed to draw text '" + text_content + "' with current_font " +
                                font_description(current_font) + ": " + failure.what() + ". Skipping element.",
                            failure);
    return std::nullopt;
  }

  const std::string i = integer_text(job.i);
  log::info(" Text element " + i + " (Initial high-res): " + text_form(width) + "x" + text_form(height));
  std::optional<ElementPaste> paste = fit_element("Text", job.i, canvas, job.geometry, job.box, job.context);
  log::info("Text element '" + text_content + "' successfully rendered and pasted.");
  return paste;
}

}  // namespace labeld::renderer
