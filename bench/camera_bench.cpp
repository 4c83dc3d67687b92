// How fast one stream can go: the bare JPEG encoding of a frame against the whole stream loop
// (frame hand-over, encoding, part framing) into a client that takes everything at once while
// the camera always has a new frame,
// the colour conversion the capture thread does per frame, and what one, two and four viewers
// reading over sockets cost while the camera delivers 30 frames a second.

#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <turbojpeg.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <memory>
#include <thread>
#include <utility>
#include <vector>

#include "camera/camera.hpp"
#include "camera/camera_frame.hpp"
#include "camera/jpeg_encoder.hpp"
#include "camera/libcamera/frame_converter.hpp"
#include "service/video_feed.hpp"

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

// Takes every part at once; the camera has a new frame by the time it returns, so the loop
// never waits and each part is a new encoding.
class NullSink : public labeld::http::StreamSink {
 public:
  NullSink(benchmark::State& state, std::shared_ptr<const CameraFrame> frame)
      : state_(state), frame_(std::move(frame)) {}
  bool send_chunk(std::string_view data) override {
    bytes += data.size();
    labeld::camera::publish_frame(std::make_shared<CameraFrame>(*frame_));
    return state_.KeepRunning();
  }
  std::int64_t bytes = 0;

 private:
  benchmark::State& state_;
  std::shared_ptr<const CameraFrame> frame_;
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
  const auto frame = labeld::camera::frame_from_capture(synthetic_capture());
  labeld::camera::publish_frame(frame);
  labeld::camera::TurboJpegEncoder encoder;
  NullSink sink(state, frame);
  if (state.KeepRunning()) {
    labeld::service::generate(sink, encoder);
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

// The camera module's conversion of one frame into the 640 x 480 picture, for the modes
// cameras deliver: converted, decoded, cropped and scaled.
void BM_ConvertFrame(benchmark::State& state, labeld::camera::CaptureMode mode) {
  using namespace labeld::camera;
  constexpr FrameSize TARGET{640, 480};
  const std::size_t stride = std::size_t{mode.size.width} * (mode.layout == PixelLayout::Yuyv ? 2 : 1);
  std::vector<std::vector<std::uint8_t>> planes;
  if (mode.layout == PixelLayout::Mjpeg) {
    // A camera-like picture: the synthetic capture stretched over the mode.
    std::vector<std::uint8_t> rgbx(std::size_t{mode.size.width} * mode.size.height * 4);
    const auto small = synthetic_capture();
    for (std::size_t y = 0; y < mode.size.height; ++y) {
      for (std::size_t x = 0; x < mode.size.width; ++x) {
        const std::size_t from = ((y * 480 / mode.size.height) * 640 + x * 640 / mode.size.width) * 4;
        std::copy_n(small.begin() + static_cast<std::ptrdiff_t>(from), 4,
                    rgbx.begin() + static_cast<std::ptrdiff_t>((y * mode.size.width + x) * 4));
      }
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, rgbx.data(), static_cast<int>(mode.size.width), 0, static_cast<int>(mode.size.height),
                TJPF_RGBX, &jpeg, &size, TJSAMP_422, 85, 0);
    planes.emplace_back(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
  } else {
    for (const PlaneLayout& plane : plane_layouts(mode, stride)) {
      std::vector<std::uint8_t> bytes(plane.stride * plane.rows);
      for (std::size_t i = 0; i < bytes.size(); ++i) bytes[i] = static_cast<std::uint8_t>(i * 7 % 251);
      planes.push_back(std::move(bytes));
    }
  }
  FrameConverter converter(plan_conversion(mode, TARGET, MjpegDecoder::scales()), plane_layouts(mode, stride),
                           ycbcr_matrix(YcbcrEncoding::Rec601, false));
  std::vector<PlaneBytes> views;
  for (const auto& plane : planes) views.push_back({plane.data(), plane.size()});
  std::vector<std::uint8_t> rgbx(CameraFrame::CAPTURE_BYTES);
  for (auto _ : state) {
    converter.convert(views, rgbx.data());
    benchmark::DoNotOptimize(rgbx.data());
  }
  state.SetLabel(describe_conversion(converter.plan()));
}
using labeld::camera::PixelLayout;
BENCHMARK_CAPTURE(BM_ConvertFrame, yuyv_640x480, {PixelLayout::Yuyv, {640, 480}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFrame, nv12_640x480, {PixelLayout::Nv12, {640, 480}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFrame, mjpeg_640x480, {PixelLayout::Mjpeg, {640, 480}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFrame, mjpeg_1280x720, {PixelLayout::Mjpeg, {1280, 720}})->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_ConvertFrame, yuyv_1280x720, {PixelLayout::Yuyv, {1280, 720}})->Unit(benchmark::kMillisecond);

// TurboJPEG that counts its encodings.
class CountedEncoder final : public labeld::camera::FrameEncoder {
 public:
  explicit CountedEncoder(std::atomic<std::int64_t>& count) : count_(count) {}
  std::optional<std::string_view> encode(const CameraFrame& frame) override {
    ++count_;
    return encoder_.encode(frame);
  }

 private:
  std::atomic<std::int64_t>& count_;
  labeld::camera::TurboJpegEncoder encoder_;
};

// A viewer: its stream loop writes every part into a socket whose other end a reader thread
// drains, as a client on the same machine would.
class SocketViewer final : public labeld::http::StreamSink {
 public:
  SocketViewer(const std::atomic<bool>& stop, std::atomic<std::int64_t>& encodings) : stop_(stop) {
    socketpair(AF_UNIX, SOCK_STREAM, 0, fds_);
    reader_ = std::thread([fd = fds_[1]] {
      char buffer[1 << 16];
      while (read(fd, buffer, sizeof buffer) > 0) {
      }
    });
    stream_ = std::thread([this, &encodings] {
      CountedEncoder encoder(encodings);
      labeld::service::generate(*this, encoder);
    });
  }
  SocketViewer(const SocketViewer&) = delete;
  SocketViewer& operator=(const SocketViewer&) = delete;
  ~SocketViewer() override {
    stream_.join();
    close(fds_[0]);
    reader_.join();
    close(fds_[1]);
  }

  bool send_chunk(std::string_view data) override {
    if (stop_) return false;
    for (std::size_t sent = 0; sent < data.size();) {
      const ssize_t wrote = write(fds_[0], data.data() + sent, data.size() - sent);
      if (wrote <= 0) return false;
      sent += static_cast<std::size_t>(wrote);
    }
    ++parts;
    // Every frame gets a part of its own, so a part at another address shows a new frame.
    if (data.data() != last_part_) ++new_frames;
    last_part_ = data.data();
    return true;
  }

  std::atomic<std::int64_t> parts{0};
  std::atomic<std::int64_t> new_frames{0};

 private:
  const std::atomic<bool>& stop_;
  const char* last_part_ = nullptr;
  int fds_[2];
  std::thread reader_;
  std::thread stream_;
};

double process_cpu_seconds() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// A frame that differs from the previous one, as a camera's do.
std::shared_ptr<const CameraFrame> next_camera_frame(const CameraFrame& template_frame, std::int64_t number) {
  auto frame = std::make_shared<CameraFrame>(template_frame);
  frame->bgr[0] = static_cast<std::uint8_t>(number);
  return frame;
}

// One iteration per camera frame: a new frame is published, then the viewers read for a frame
// period. Reports per viewer the parts and the new frames it received per second, the JPEG
// encodings per camera frame and the cores the process used per viewer (the viewers' readers
// included).
void BM_Viewers(benchmark::State& state) {
  const auto capture = synthetic_capture();
  const auto template_frame = labeld::camera::frame_from_capture(capture);
  std::int64_t frame_number = 0;
  labeld::camera::publish_frame(next_camera_frame(*template_frame, frame_number++));
  std::atomic<bool> stop{false};
  std::atomic<std::int64_t> encodings{0};
  std::vector<std::unique_ptr<SocketViewer>> viewers;
  for (std::int64_t viewer = 0; viewer < state.range(0); ++viewer) {
    viewers.push_back(std::make_unique<SocketViewer>(stop, encodings));
  }
  const double cpu_before = process_cpu_seconds();
  const auto wall_before = std::chrono::steady_clock::now();
  for (auto _ : state) {
    labeld::camera::publish_frame(next_camera_frame(*template_frame, frame_number++));
    std::this_thread::sleep_for(std::chrono::microseconds(33333));
  }
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - wall_before).count();
  const double cpu = process_cpu_seconds() - cpu_before;
  stop = true;
  std::int64_t parts = 0;
  std::int64_t new_frames = 0;
  for (const auto& viewer : viewers) {
    parts += viewer->parts;
    new_frames += viewer->new_frames;
  }
  viewers.clear();
  const double viewer_seconds = wall * static_cast<double>(state.range(0));
  state.counters["parts_per_s_per_viewer"] = static_cast<double>(parts) / viewer_seconds;
  state.counters["new_frames_per_s_per_viewer"] = static_cast<double>(new_frames) / viewer_seconds;
  state.counters["encodings_per_frame"] = static_cast<double>(encodings) / static_cast<double>(state.iterations() + 1);
  state.counters["cpu_cores_per_viewer"] = cpu / viewer_seconds;
}
BENCHMARK(BM_Viewers)->Arg(1)->Arg(2)->Arg(4)->Iterations(60)->UseRealTime()->Unit(benchmark::kMillisecond);

}  // namespace
