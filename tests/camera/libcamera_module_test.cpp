#include "camera/camera_module.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "camera/camera_frame.hpp"

namespace labeld::camera {
namespace {

#ifdef CAMERA_MODULE_DIR

// Needs a camera: without one, the module's failure text is what the set-up's error record
// carries, and the test stops there.
TEST(LibcameraModule, CapturesFramesOfTheRequestedSizeFromTheFirstCamera) {
  const std::optional<CameraLibrary> library = CameraLibrary::load(CAMERA_MODULE_DIR);
  ASSERT_TRUE(library) << "the camera module was built but does not load";
  std::unique_ptr<Camera> camera;
  try {
    camera = library->create_camera(0);
  } catch (const camera_error& failure) {
    ASSERT_STRNE(failure.what(), "");
    GTEST_SKIP() << "no usable camera: " << failure.what();
  }

  camera->configure_video(CameraFrame::WIDTH, CameraFrame::HEIGHT);
  camera->start();
  std::vector<std::uint8_t> rgbx(CameraFrame::CAPTURE_BYTES);
  for (int frame = 0; frame < 3; ++frame) {
    EXPECT_NO_THROW(camera->capture(rgbx));
  }
  std::vector<std::uint8_t> short_buffer(CameraFrame::CAPTURE_BYTES - 1);
  EXPECT_THROW(camera->capture(short_buffer), camera_error);
}

#endif

}  // namespace
}  // namespace labeld::camera
