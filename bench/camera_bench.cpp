// How fast one stream can go: the bare JPEG encoding of a frame against the whole stream loop
// (frame hand-over, encoding, part framing) into a client that takes everything at once,
// and the colour conversion the capture thread does per frame.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <memory>
#include <vector>

#include "camera/camera.hpp"
#include "camera/camera_frame.hpp"
#include "camera/jpeg_encoder.hpp"
#include "camera/video_feed.hpp"

namespace {

using labeld::camera::CameraFrame;

// Smooth gradients with some texture: closer to a camera picture than a flat colour, which
// would encode unrealistically fast.
std::vector<std::uint8_t> synthetic_capture() {
  std::vector<std::uint8_t> rgbx(CameraFrame::CAPTURE_BYTES);
  for (std::size_t y = 0; y < CameraFrame::HEIGHT; ++y) {
    for (std::size_t x = 0; x < CameraFrame::WIDTH; ++x) {
      std::uint8_t* pixel = rgbx.data() + (y * CameraFrame::WIDTH + x) * 4;
      pixel[0] = static_cast<std::uint8_t>(x * 255 / CameraFrame::WIDTH);
      pixel[1] = static_cast<std::uint8_t>(y * 255 / CameraFrame::HEIGHT);
      pixel[2] = static_cast<std::uint8_t>((x * y) % 7 * 16 + 64);
      pixel[3] = 0;
    }
  }
  return rgbx;
}

class NullSink : public labeld::http::StreamSink {
 public:
  explicit NullSink(benchmark::State& state) : state_(state) {}
  bool send_chunk(std::string_view data) override {
    bytes += data.size();
    return state_.KeepRunning();
  }
  std::int64_t bytes = 0;

 private:
  benchmark::State& state_;
};

void BM_JpegEncode(benchmark::State& state) {
  const auto frame = labeld::camera::frame_from_capture(synthetic_capture());
  labeld::camera::TurboJpegEncoder encoder;
  for (auto _ : state) {
    benchmark::DoNotOptimize(encoder.encode(*frame));
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_JpegEncode)->Unit(benchmark::kMillisecond);

// One iteration per part sent.
void BM_StreamLoopParts(benchmark::State& state) {
  labeld::camera::publish_frame(labeld::camera::frame_from_capture(synthetic_capture()));
  labeld::camera::TurboJpegEncoder encoder;
  NullSink sink(state);
  if (state.KeepRunning()) {
    labeld::camera::generate(sink, encoder);
  }
  state.SetItemsProcessed(state.iterations());
  state.SetBytesProcessed(sink.bytes);
}
BENCHMARK(BM_StreamLoopParts)->Unit(benchmark::kMillisecond);

void BM_FrameFromCapture(benchmark::State& state) {
  const std::vector<std::uint8_t> rgbx = synthetic_capture();
  for (auto _ : state) {
    benchmark::DoNotOptimize(labeld::camera::frame_from_capture(rgbx));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * CameraFrame::CAPTURE_BYTES));
}
BENCHMARK(BM_FrameFromCapture)->Unit(benchmark::kMicrosecond);

}  // namespace
