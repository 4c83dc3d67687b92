/*
 * Gives camera tests a program directory holding a private loaded copy of the fake camera module,
 * and drives that copy's switches. Each switch method looks up its exported function by name
 * through entry_point on every call and calls it, so all switches act on the copy loaded in the
 * constructor. wait_for_frame polls the camera's latest published frame, and is_fake_frame checks
 * a frame against the fake module's pixel pattern.
 */
#include "support/fake_camera.hpp"

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <string>
#include <thread>

#include "camera/camera.hpp"
#include "camera/camera_module.hpp"
#include "camera/fake_module/fake_camera_control.h"

namespace labeld::testing_support {
namespace {

// Resolves `name` with dlsym and casts it to the given function-pointer type; a missing symbol
// throws rather than returning null, so no switch call goes through a null pointer.
template <typename Function>
Function entry_point(void* module, const char* name) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    throw std::runtime_error(std::string("fake camera module lacks ") + name);
  }
  return reinterpret_cast<Function>(address);
}

}  // namespace

// A copy has its own inode, so dlopen loads it as a library of its own with fresh switches;
// the set-up's later dlopen of the same path then finds this very copy.
FakeCameraDir::FakeCameraDir() {
  std::filesystem::create_directory(devices());
  // The temporary stream creates an empty media0 file and closes it at the end of the statement.
  std::ofstream(devices() / "media0").flush();
  const std::filesystem::path module_path = dir_.path() / camera::CAMERA_MODULE_FILE;
  std::filesystem::copy_file(FAKE_CAMERA_MODULE, module_path);
  // RTLD_NOW resolves every symbol at load, so a module with an unmet dependency fails here;
  // RTLD_LOCAL keeps its symbols out of the global scope, so the switches are reached only through
  // module_.
  module_ = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module_ == nullptr) {
    throw std::runtime_error(std::string("cannot load the fake camera module: ") + dlerror());
  }
}

void FakeCameraDir::set_camera_count(int count) const {
  entry_point<decltype(&fake_camera_set_camera_count)>(module_, "fake_camera_set_camera_count")(count);
}

void FakeCameraDir::fail_next_captures(int count) const {
  entry_point<decltype(&fake_camera_fail_next_captures)>(module_, "fake_camera_fail_next_captures")(count);
}

unsigned FakeCameraDir::frames_delivered() const {
  return entry_point<decltype(&fake_camera_frames_delivered)>(module_, "fake_camera_frames_delivered")();
}

void FakeCameraDir::log_at_configure(int level, const char* message) const {
  entry_point<decltype(&fake_camera_log_at_configure)>(module_, "fake_camera_log_at_configure")(level, message);
}

void FakeCameraDir::hold_captures() const {
  entry_point<decltype(&fake_camera_hold_captures)>(module_, "fake_camera_hold_captures")();
}

void FakeCameraDir::hold_capture_thread() const {
  hold_captures();
  const auto held = entry_point<decltype(&fake_camera_held_captures)>(module_, "fake_camera_held_captures");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  // Polls every 5 ms for up to 10 seconds; on timeout ASSERT_LT records a fatal failure and
  // returns from this function only, so the caller keeps running unless it checks for fatal
  // failures.
  while (held() == 0) {
    ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the capture thread never reached a held capture";
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

std::shared_ptr<const camera::CameraFrame> wait_for_frame(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  std::shared_ptr<const camera::CameraFrame> frame = camera::take_latest_frame();
  // The first take happens before any sleep, so a frame already published returns at once; a zero
  // timeout gives exactly that one try.
  while (!frame && std::chrono::steady_clock::now() < deadline) {
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
    frame = camera::take_latest_frame();
  }
  return frame;
}

// Each pixel must hold the frame number in blue, its row in green and its column in red, each cut
// to 8 bits: in frame 300 the pixel at row 2, column 260 must be 44, 2, 4. Returns at the first
// pixel that differs.
bool is_fake_frame(const camera::CameraFrame& frame, unsigned number) {
  for (std::size_t y = 0; y < camera::CameraFrame::HEIGHT; ++y) {
    for (std::size_t x = 0; x < camera::CameraFrame::WIDTH; ++x) {
      const std::uint8_t* pixel = frame.bgr.data() + (y * camera::CameraFrame::WIDTH + x) * 3;
      if (pixel[0] != static_cast<std::uint8_t>(number) || pixel[1] != static_cast<std::uint8_t>(y) ||
          pixel[2] != static_cast<std::uint8_t>(x)) {
        return false;
      }
    }
  }
  return true;
}

}  // namespace labeld::testing_support
