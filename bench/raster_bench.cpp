// The renderer's hot loops at the sizes a print request meets: text drawn at 8x and shrunk,
// photos resampled and turned, and the 100 x 150 mm label composited and dithered.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <random>

#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/dither.hpp"
#include "raster/image.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"
#include "renderer/render_pool.hpp"

namespace {

using namespace labeld::raster;

// 100 x 150 mm at 203 dpi.
constexpr int LABEL_WIDTH = 799;
constexpr int LABEL_HEIGHT = 1199;

// A photograph-like image: every channel varies, fully opaque.
RgbaImage photo(int width, int height) {
  RgbaImage image(width, height);
  std::mt19937 random(1);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      p[0] = static_cast<std::uint8_t>(x * 255 / width);
      p[1] = static_cast<std::uint8_t>(y * 255 / height);
      p[2] = static_cast<std::uint8_t>(random());
      p[3] = 255;
    }
  }
  return image;
}

// Text-like ink: strokes with soft edges, as the coverage of one pixel.
std::uint8_t ink_at(int x, int y) {
  const int stroke = (x / 7 + y / 11) % 5;
  return stroke == 0 ? 255 : stroke == 1 ? 128 : 0;
}

// The ink in black on the transparent background.
RgbaImage ink(int width, int height) {
  RgbaImage image = filled_rgba(width, height, TRANSPARENT_WHITE);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      const std::uint8_t coverage = ink_at(x, y);
      if (coverage != 0) {
        p[0] = p[1] = p[2] = 0;
        p[3] = coverage;
      }
    }
  }
  return image;
}

// Text and table ink as the fit chain carries it: the coverage plane alone.
GreyImage ink_coverage(int width, int height) {
  GreyImage coverage(width, height);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = coverage.row(y);
    for (int x = 0; x < width; ++x) p[x] = ink_at(x, y);
  }
  return coverage;
}

// Each kernel single-threaded (threads:1) and with its rows over a pool of four (threads:4).
labeld::raster::RowWorkers* pool_for(benchmark::State& state, std::unique_ptr<labeld::renderer::RenderPool>& pool) {
  if (state.range(0) > 1) pool = std::make_unique<labeld::renderer::RenderPool>(static_cast<unsigned>(state.range(0)));
  return pool.get();
}

void BM_ResizeTextShrink(benchmark::State& state) {
  const GreyImage coverage = ink_coverage(4000, 1200);
  std::unique_ptr<labeld::renderer::RenderPool> pool;
  RowWorkers* workers = pool_for(state, pool);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(coverage, 500, 150, workers));
}
BENCHMARK(BM_ResizeTextShrink)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ResizePhotoHalf(benchmark::State& state) {
  const RgbaImage image = photo(1600, 1200);
  std::unique_ptr<labeld::renderer::RenderPool> pool;
  RowWorkers* workers = pool_for(state, pool);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(image, 800, 600, workers));
}
BENCHMARK(BM_ResizePhotoHalf)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotatePhoto30(benchmark::State& state) {
  const RgbaImage image = photo(1600, 1200);
  std::unique_ptr<labeld::renderer::RenderPool> pool;
  RowWorkers* workers = pool_for(state, pool);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_expand(image, 30, TRANSPARENT_WHITE, workers));
}
BENCHMARK(BM_RotatePhoto30)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_RotateText30(benchmark::State& state) {
  const GreyImage coverage = ink_coverage(2000, 300);
  std::unique_ptr<labeld::renderer::RenderPool> pool;
  RowWorkers* workers = pool_for(state, pool);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_expand(coverage, 30, workers));
}
BENCHMARK(BM_RotateText30)->ArgName("threads")->Arg(1)->Arg(4)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_ContentBoxOfTurnedText(benchmark::State& state) {
  const GreyImage turned = rotate_expand(ink_coverage(2000, 300), 30);
  for (auto _ : state) benchmark::DoNotOptimize(content_box(turned));
}
BENCHMARK(BM_ContentBoxOfTurnedText)->Unit(benchmark::kMillisecond);

void BM_CompositeInkOntoLabel(benchmark::State& state) {
  const GreyImage coverage = ink_coverage(LABEL_WIDTH, LABEL_HEIGHT);
  GreyImage label(LABEL_WIDTH, LABEL_HEIGHT, 255);
  for (auto _ : state) {
    composite_ink(label, coverage, 0, 0);
    benchmark::DoNotOptimize(label.pixels.data());
  }
}
BENCHMARK(BM_CompositeInkOntoLabel)->Unit(benchmark::kMillisecond);

void BM_CompositePhotoOntoLabel(benchmark::State& state) {
  const RgbaImage picture = photo(LABEL_WIDTH, LABEL_HEIGHT);
  GreyImage label(LABEL_WIDTH, LABEL_HEIGHT, 255);
  for (auto _ : state) {
    composite_element(label, picture, 0, 0);
    benchmark::DoNotOptimize(label.pixels.data());
  }
}
BENCHMARK(BM_CompositePhotoOntoLabel)->Unit(benchmark::kMillisecond);

void BM_PasteLabelThroughMask(benchmark::State& state) {
  const RgbaImage canvas = ink(LABEL_WIDTH, LABEL_HEIGHT);
  const GreyImage grey = luma(canvas);
  const GreyImage mask = ink_coverage(LABEL_WIDTH, LABEL_HEIGHT);
  GreyImage label(LABEL_WIDTH, LABEL_HEIGHT, 255);
  for (auto _ : state) {
    paste(label, grey, 0, 0, mask);
    benchmark::DoNotOptimize(label.pixels.data());
  }
}
BENCHMARK(BM_PasteLabelThroughMask)->Unit(benchmark::kMillisecond);

void BM_PasteCanvasThroughOwnAlpha(benchmark::State& state) {
  const RgbaImage content = ink(LABEL_WIDTH, LABEL_HEIGHT);
  for (auto _ : state) {
    RgbaImage canvas = filled_rgba(LABEL_WIDTH, LABEL_HEIGHT, TRANSPARENT_WHITE);
    paste(canvas, content, 0, 0, content);
    benchmark::DoNotOptimize(canvas.pixels.data());
  }
}
BENCHMARK(BM_PasteCanvasThroughOwnAlpha)->Unit(benchmark::kMillisecond);

void BM_LumaLabel(benchmark::State& state) {
  const RgbaImage canvas = photo(LABEL_WIDTH, LABEL_HEIGHT);
  for (auto _ : state) benchmark::DoNotOptimize(luma(canvas));
}
BENCHMARK(BM_LumaLabel)->Unit(benchmark::kMillisecond);

void BM_DitherLabel(benchmark::State& state) {
  const GreyImage label = luma(photo(LABEL_WIDTH, LABEL_HEIGHT));
  for (auto _ : state) benchmark::DoNotOptimize(floyd_steinberg(label));
}
BENCHMARK(BM_DitherLabel)->Unit(benchmark::kMillisecond);

}  // namespace
