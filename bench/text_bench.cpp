// Text at the supersampled size is the costly part of a label: measuring, rasterising
// and blending glyphs at 8x, then the fit chain bringing the canvas down to its box.

#include <benchmark/benchmark.h>

#include <optional>
#include <string>

#include "core/json.hpp"
#include "raster/composite.hpp"
#include "raster/font_face.hpp"
#include "raster/text_layout.hpp"
#include "renderer/chinese_font.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/placement.hpp"
#include "renderer/text_element.hpp"

namespace {

using namespace labeld;

const char* const LABEL_TEXT = "Widget 42 - blue\nBatch 2024-03-15 A7\nPrice 19.90 EUR";

// fontSize 24 on a 30 mm label designed 300 pixels high: 19 dots, drawn at 152 pixels.
constexpr int SUPERSAMPLED_SIZE = 152;

// Measures and draws the label text on a canvas of its own size, as the text element does.
void draw_label_text(const raster::FontFace& font) {
  raster::TextLayout layout(font, LABEL_TEXT);
  const raster::TextBox box = layout.box();
  raster::RgbaImage canvas = raster::filled_rgba(static_cast<int>(box.right - box.left),
                                                 static_cast<int>(box.bottom - box.top), raster::TRANSPARENT_WHITE);
  layout.draw(canvas, -box.left, -box.top, {0, 0, 0, 255});
  benchmark::DoNotOptimize(canvas.pixels.data());
}

void BM_DrawThreeLinesAtEightTimes(benchmark::State& state) {
  const raster::FontFace font = raster::FontFace::load_default(SUPERSAMPLED_SIZE);
  for (auto _ : state) {
    draw_label_text(font);
  }
}
BENCHMARK(BM_DrawThreeLinesAtEightTimes)->Unit(benchmark::kMicrosecond);

void BM_LoadFontAndDrawThreeLines(benchmark::State& state) {
  for (auto _ : state) {
    const raster::FontFace font = raster::FontFace::load_default(SUPERSAMPLED_SIZE);
    draw_label_text(font);
  }
}
BENCHMARK(BM_LoadFontAndDrawThreeLines)->Unit(benchmark::kMicrosecond);

void BM_WholeTextElement(benchmark::State& state) {
  renderer::ChineseFont no_chinese_font(std::vector<std::string>{});
  const double scale_x = 319.0 / 400.0;
  const double scale_y = 239.0 / 300.0;
  const std::optional<JsonDocument> element = parse_json(
      R"({"type": "text", "x": 20, "y": 20, "width": 360, "height": 200, "rotation": 5, "fontSize": 24,
          "content": "Widget 42 - blue\nBatch 2024-03-15 A7\nPrice 19.90 EUR"})");
  const renderer::Placement placement = renderer::place_element(0, *element, scale_x, scale_y);
  const renderer::ElementJob job{
      0, *element, placement.geometry, placement.box, scale_x, scale_y, {nullptr, nullptr, &no_chinese_font}};
  for (auto _ : state) {
    raster::GreyImage label(319, 239, 255);
    renderer::paste_element(label, renderer::render_text_element(job));
    benchmark::DoNotOptimize(label.pixels.data());
  }
}
BENCHMARK(BM_WholeTextElement)->Unit(benchmark::kMillisecond);

}  // namespace
