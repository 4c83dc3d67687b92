#pragma once
// Program directories for the camera tests: an empty one, and one holding its own loaded copy
// of the fake camera module together with that copy's switches.

#include <chrono>
#include <filesystem>
#include <memory>

#include "camera/camera_frame.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::testing_support {

class FakeCameraDir {
 public:
  FakeCameraDir();

  const std::filesystem::path& path() const { return dir_.path(); }
  // A device folder holding one media device, where the set-up looks for cameras.
  std::filesystem::path devices() const { return dir_.path() / "dev"; }

  void set_camera_count(int count) const;
  void fail_next_captures(int count) const;
  unsigned frames_delivered() const;
  // Configuring writes `message` into the service's log at `level` (LABELD_CAMERA_LOG_...).
  void log_at_configure(int level, const char* message) const;
  // Makes every later capture block, without waiting for a capture thread to reach one.
  void hold_captures() const;
  // Makes every later capture block and waits until the capture thread sits in one, so that
  // it publishes and logs nothing more for the rest of the process.
  void hold_capture_thread() const;

 private:
  ScratchDir dir_;
  void* module_;
};

// Waits for the first published frame; null when none came in time.
std::shared_ptr<const camera::CameraFrame> wait_for_frame(std::chrono::milliseconds timeout = std::chrono::seconds(5));

// Whether `frame` is the fake module's frame `number`, converted to blue, green, red.
bool is_fake_frame(const camera::CameraFrame& frame, unsigned number);

}  // namespace labeld::testing_support
