#include "camera/camera_module.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <exception>
#include <future>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include "camera/camera_frame.hpp"

namespace labeld::camera {
namespace {

#ifdef CAMERA_MODULE_DIR

using namespace std::chrono_literals;

// Room for the module to restart a stalled camera once or twice before a frame comes.
constexpr auto CAPTURE_LIMIT = 10s;

struct TimedCapture {
  bool finished;
  std::exception_ptr failure;
};

// Captures one frame on a thread of its own and waits for it at most `limit`. A camera that
// never delivers leaves that thread behind, holding the camera, rather than hang the test run.
TimedCapture capture_within(std::shared_ptr<Camera> camera, std::chrono::seconds limit) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  std::thread([camera = std::move(camera), done] {
    std::vector<std::uint8_t> rgbx(CameraFrame::CAPTURE_BYTES);
    try {
      camera->capture(rgbx);
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  }).detach();
  if (finished.wait_for(limit) != std::future_status::ready) {
    return {false, nullptr};
  }
  try {
    finished.get();
  } catch (...) {
    return {true, std::current_exception()};
  }
  return {true, nullptr};
}

// Needs a camera: without one, the module's failure text is what the set-up's error record
// carries, and the test stops there.
TEST(LibcameraModule, CapturesFramesOfTheRequestedSizeFromTheFirstCamera) {
  std::optional<CameraLibrary> library;
  try {
    library = CameraLibrary::load(CAMERA_MODULE_DIR);
  } catch (const module_missing& failure) {
    FAIL() << "the camera module was built but does not load: " << failure.what();
  }
  std::shared_ptr<Camera> camera;
  try {
    camera = library->create_camera(0);
  } catch (const camera_error& failure) {
    ASSERT_STRNE(failure.what(), "");
    GTEST_SKIP() << "no usable camera: " << failure.what();
  }

  camera->configure_video(CameraFrame::WIDTH, CameraFrame::HEIGHT);
  camera->start();
  for (int frame = 0; frame < 3; ++frame) {
    const TimedCapture capture = capture_within(camera, CAPTURE_LIMIT);
    ASSERT_TRUE(capture.finished) << "no frame within " << CAPTURE_LIMIT.count() << " s";
    EXPECT_FALSE(capture.failure) << "frame " << frame << " failed";
  }
  std::vector<std::uint8_t> short_buffer(CameraFrame::CAPTURE_BYTES - 1);
  EXPECT_THROW(camera->capture(short_buffer), camera_error);
}

#endif

}  // namespace
}  // namespace labeld::camera
