// Decoding the photographs a design may embed, and fitting one turned at a slant into its
// box: decoded whole and then taken through the fit chain, against turned and shrunk while
// it is decoded (single-threaded and over a render pool of four).

#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/json.hpp"
#include "raster/jpeg_read.hpp"
#include "raster/picture.hpp"
#include "renderer/element.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/photo_fit.hpp"
#include "renderer/render_memory.hpp"
#include "renderer/render_pool.hpp"
#include "support/picture_fixtures.hpp"

namespace {

constexpr int PHOTO_WIDTH = 1600;
constexpr int PHOTO_HEIGHT = 1200;

// Smooth gradients with some texture, closer to a photograph than flat colour.
std::vector<unsigned char> photo_rgb() {
  std::vector<unsigned char> rgb;
  rgb.reserve(static_cast<std::size_t>(PHOTO_WIDTH) * PHOTO_HEIGHT * 3);
  std::uint32_t noise = 12345;
  for (int y = 0; y < PHOTO_HEIGHT; ++y) {
    for (int x = 0; x < PHOTO_WIDTH; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int grain = static_cast<int>(noise >> 28);
      rgb.push_back(static_cast<unsigned char>((x * 255 / PHOTO_WIDTH + grain) & 0xff));
      rgb.push_back(static_cast<unsigned char>((y * 255 / PHOTO_HEIGHT + grain) & 0xff));
      rgb.push_back(static_cast<unsigned char>(((x + y) / 12 + grain) & 0xff));
    }
  }
  return rgb;
}

std::string photo_jpeg() {
  labeld::testing_support::JpegLayout layout;
  layout.width = PHOTO_WIDTH;
  layout.height = PHOTO_HEIGHT;
  layout.quality = 90;
  return labeld::testing_support::jpeg_file(layout, photo_rgb());
}

std::string photo_png() {
  const std::vector<unsigned char> rgb = photo_rgb();
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = PHOTO_WIDTH;
  image.height = PHOTO_HEIGHT;
  image.format = PNG_FORMAT_RGB;
  png_alloc_size_t size = 0;
  png_image_write_to_memory(&image, nullptr, &size, 0, rgb.data(), 0, nullptr);
  std::string png(size, '\0');
  if (png_image_write_to_memory(&image, png.data(), &size, 0, rgb.data(), 0, nullptr) == 0) {
    throw std::runtime_error(image.message);
  }
  png.resize(size);
  return png;
}

void open_photo(benchmark::State& state, const std::string& bytes) {
  for (auto _ : state) benchmark::DoNotOptimize(labeld::raster::open_picture(bytes));
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}

void BM_OpenJpegPhoto(benchmark::State& state) { open_photo(state, photo_jpeg()); }
void BM_OpenPngPhoto(benchmark::State& state) { open_photo(state, photo_png()); }

BENCHMARK(BM_OpenJpegPhoto)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OpenPngPhoto)->Unit(benchmark::kMillisecond);

// As the service does at start-up, so large buffers are reused from one fit to the next.
const bool keeping_freed_memory = [] {
  labeld::renderer::keep_freed_render_memory();
  return true;
}();

// W2's photo element, turned 15 degrees into a 192 x 144 dot box, on one thread
// (threads:1) or a render pool of four (threads:4), as if in a print.
struct TurnedPhotoSetUp {
  explicit TurnedPhotoSetUp(const benchmark::State& state)
      : pool(state.range(0) > 1 ? std::make_unique<labeld::renderer::RenderPool>(static_cast<unsigned>(state.range(0)))
                                : nullptr) {}

  const labeld::renderer::LargeRequestInProgress printing{0};
  const std::unique_ptr<labeld::renderer::RenderPool> pool;
  const std::string jpeg = photo_jpeg();
  labeld::JsonValue zero{0};
  labeld::JsonValue one{1};
  labeld::JsonValue rotation{15};
  labeld::JsonDocument object{rapidjson::kObjectType};
  labeld::renderer::ElementJob job{0,   object, {&zero, &zero, &zero, &zero, &one, &one, &rotation}, {64, 32, 192, 144},
                                   1.0, 1.0};
};

void BM_FitTurnedPhotoDecodedFirst(benchmark::State& state) {
  const TurnedPhotoSetUp set_up(state);
  for (auto _ : state) {
    const labeld::raster::Picture picture = labeld::raster::open_picture(set_up.jpeg);
    benchmark::DoNotOptimize(labeld::renderer::fit_element("Image", 0, picture.image, set_up.job.geometry,
                                                           set_up.job.box,
                                                           labeld::renderer::RenderContext{set_up.pool.get()}));
  }
}

void BM_FitTurnedPhotoWhileDecoding(benchmark::State& state) {
  const TurnedPhotoSetUp set_up(state);
  for (auto _ : state) {
    labeld::raster::JpegReader reader(set_up.jpeg);
    const labeld::renderer::NodeTransform node = labeld::renderer::node_transform(set_up.job.geometry);
    const std::optional<labeld::renderer::TurnedPhotoPlan> plan =
        labeld::renderer::plan_turned_photo(reader, set_up.job, {true, node, {reader.width(), reader.height()}});
    if (!plan) throw std::logic_error("the photo was not planned for");
    benchmark::DoNotOptimize(labeld::renderer::fit_turned_photo(
        reader, *plan, [] {}, set_up.pool.get()));
  }
}

BENCHMARK(BM_FitTurnedPhotoDecodedFirst)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_FitTurnedPhotoWhileDecoding)
    ->ArgName("threads")
    ->Arg(1)
    ->Arg(4)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
