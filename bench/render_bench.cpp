// The stages a print request runs after its elements are drawn, on a 100 x 150 mm label
// (799 x 1199 dots): dithering, packing, the TSPL program and the two PNG files.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <string>

#include "core/json.hpp"
#include "raster/dither.hpp"
#include "raster/image.hpp"
#include "raster/png_write.hpp"
#include "renderer/printer_bitmap.hpp"
#include "renderer/render_pool.hpp"
#include "renderer/tspl.hpp"

namespace {

using labeld::raster::BitImage;
using labeld::raster::GreyImage;

// Dots at 203 dpi, truncated as the handler converts millimetres.
constexpr int WIDTH = 799;
constexpr int HEIGHT = 1199;

// Half white paper, half a mix of black strokes and grey shading, as a label with text and
// a photo gives: dithering and compression both do real work on it.
GreyImage sample_label() {
  GreyImage label(WIDTH, HEIGHT, 255);
  for (int y = HEIGHT / 2; y < HEIGHT; ++y) {
    for (int x = 0; x < WIDTH; ++x) {
      const bool stroke = (x / 6 + y / 9) % 7 == 0;
      *label.at(x, y) = stroke ? 0 : static_cast<std::uint8_t>((x * 255) / WIDTH);
    }
  }
  return label;
}

// The PNG writes single-threaded (threads:1) and over a render pool of four (threads:4).
std::unique_ptr<labeld::renderer::RenderPool> pool_of(const benchmark::State& state) {
  return state.range(0) > 1 ? std::make_unique<labeld::renderer::RenderPool>(static_cast<unsigned>(state.range(0)))
                            : nullptr;
}

void dither_label(benchmark::State& state) {
  const GreyImage label = sample_label();
  for (auto _ : state) benchmark::DoNotOptimize(labeld::raster::floyd_steinberg(label));
}
BENCHMARK(dither_label)->Unit(benchmark::kMillisecond);

void pack_dithered_label(benchmark::State& state) {
  const BitImage dots = labeld::raster::floyd_steinberg(sample_label());
  for (auto _ : state) benchmark::DoNotOptimize(labeld::renderer::img_to_printer_bitmap(dots));
}
BENCHMARK(pack_dithered_label)->Unit(benchmark::kMillisecond);

void build_program(benchmark::State& state) {
  const auto bitmap = labeld::renderer::img_to_printer_bitmap(sample_label());
  const labeld::JsonValue width(100);
  const labeld::JsonValue height(150);
  const labeld::JsonValue copies(1);
  for (auto _ : state) benchmark::DoNotOptimize(labeld::renderer::build_tspl_program(width, height, bitmap, copies));
}
BENCHMARK(build_program)->Unit(benchmark::kMillisecond);

void encode_diagnostic_png(benchmark::State& state) {
  const GreyImage label = sample_label();
  const auto pool = pool_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(labeld::raster::encode_png(label, pool.get()));
}
BENCHMARK(encode_diagnostic_png)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void encode_preview_png(benchmark::State& state) {
  const BitImage dots = labeld::raster::floyd_steinberg(sample_label());
  const auto pool = pool_of(state);
  for (auto _ : state) benchmark::DoNotOptimize(labeld::raster::encode_png(dots, pool.get()));
}
BENCHMARK(encode_preview_png)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
