// The renderer's hot loops at the sizes a print request meets: text drawn at 8x and shrunk,
// photos resampled and turned, and the 100 x 150 mm label composited and dithered.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <random>

#include "raster/composite.hpp"
#include "raster/convert.hpp"
#include "raster/dither.hpp"
#include "raster/image.hpp"
#include "raster/resample.hpp"
#include "raster/rotate.hpp"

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

// Text-like ink: black strokes with soft edges on the transparent background.
RgbaImage ink(int width, int height) {
  RgbaImage image = filled_rgba(width, height, TRANSPARENT_WHITE);
  for (int y = 0; y < height; ++y) {
    std::uint8_t* p = image.row(y);
    for (int x = 0; x < width; ++x, p += 4) {
      const int stroke = (x / 7 + y / 11) % 5;
      if (stroke < 2) {
        p[0] = p[1] = p[2] = 0;
        p[3] = stroke == 0 ? 255 : 128;
      }
    }
  }
  return image;
}

void BM_ResizeTextShrink(benchmark::State& state) {
  const RgbaImage image = ink(4000, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(image, 500, 150));
}
BENCHMARK(BM_ResizeTextShrink)->Unit(benchmark::kMillisecond);

void BM_ResizePhotoHalf(benchmark::State& state) {
  const RgbaImage image = photo(1600, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(resize_lanczos(image, 800, 600));
}
BENCHMARK(BM_ResizePhotoHalf)->Unit(benchmark::kMillisecond);

void BM_RotatePhoto30(benchmark::State& state) {
  const RgbaImage image = photo(1600, 1200);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_expand(image, 30, TRANSPARENT_WHITE));
}
BENCHMARK(BM_RotatePhoto30)->Unit(benchmark::kMillisecond);

void BM_RotateText30(benchmark::State& state) {
  const RgbaImage image = ink(2000, 300);
  for (auto _ : state) benchmark::DoNotOptimize(rotate_expand(image, 30, TRANSPARENT_WHITE));
}
BENCHMARK(BM_RotateText30)->Unit(benchmark::kMillisecond);

void BM_PasteLabelThroughMask(benchmark::State& state) {
  const RgbaImage canvas = ink(LABEL_WIDTH, LABEL_HEIGHT);
  const GreyImage grey = luma(canvas);
  const GreyImage mask = alpha_channel(canvas);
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
