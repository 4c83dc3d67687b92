#include "camera/camera.hpp"

#include <chrono>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <string>
#include <system_error>
#include <thread>
#include <utility>
#include <vector>

#include "camera/capture_failure_log.hpp"
#include "log/log.hpp"

namespace labeld::camera {
namespace {

constexpr int CAMERA_NUMBER = 0;
constexpr auto CAPTURE_PAUSE = std::chrono::milliseconds(50);

struct CameraState {
  // The camera set up and capturing, or null. `picam2` is the name this handle has in the
  // service's own description, kept so that the two read alike; nothing picks the camera by it.
  std::shared_ptr<Camera> picam2;
  std::mutex frame_lock;
  std::condition_variable frame_published;
  std::shared_ptr<const CameraFrame> latest_frame;
  std::uint64_t latest_number = 0;
};

// Never destroyed: the detached capture thread and open streams may still use it while the
// process runs its exit handlers.
CameraState& state() {
  static CameraState* const camera_state = new CameraState;
  return *camera_state;
}

// Runs steps that may fail; the camera object is dropped again on any failure so that nothing
// half set up stays behind.
std::shared_ptr<Camera> open_started_camera(const CameraLibrary& library) {
  std::shared_ptr<Camera> camera = library.create_camera(CAMERA_NUMBER);
  camera->configure_video(CameraFrame::WIDTH, CameraFrame::HEIGHT);
  camera->start();
  return camera;
}

void capture_one_frame(Camera& camera, std::vector<std::uint8_t>& frame_rgb, CaptureFailureLog& failures) {
  try {
    camera.capture(frame_rgb);
    publish_frame(frame_from_capture(frame_rgb));
  } catch (const std::exception& failure) {
    const std::optional<std::uint64_t> left_out = failures.failed(CaptureFailureLog::Clock::now());
    if (!left_out) return;
    std::string message = std::string("摄像头捕获帧失败: ") + failure.what();
    if (*left_out > 0) {
      message += " (" + std::to_string(*left_out) + " more failed captures since the last record)";
    }
    log::error_with_failure(message, failure);
  }
}

bool media_devices_present(const std::filesystem::path& device_folder) {
  std::error_code unreadable;
  for (const auto& entry : std::filesystem::directory_iterator(device_folder, unreadable)) {
    if (entry.path().filename().string().starts_with("media")) return true;
  }
  return false;
}

}  // namespace

void setup_camera(const std::filesystem::path& program_dir, const std::filesystem::path& device_folder) {
  CameraState& camera_state = state();
  camera_state.picam2 = nullptr;
  try {
    std::error_code unreadable;
    if (std::filesystem::exists(program_dir / CAMERA_MODULE_FILE, unreadable) &&
        !media_devices_present(device_folder)) {
      throw camera_error(LABELD_CAMERA_NONE_LISTED);
    }
    camera_state.picam2 = open_started_camera(CameraLibrary::load(program_dir));
    log::info("Orvisca 摄像头已成功启动。");
  } catch (const module_missing& failure) {
    // The warning's words are the log's fixed text; the loader's reason follows it.
    log::warning_with_failure("Orvisca 模块未找到，摄像头功能将不可用。请确保在树莓派上运行且已安装 orvisca。",
                              failure);
  } catch (const std::exception& failure) {
    log::error_with_failure(std::string("Orvisca 摄像头初始化失败: ") + failure.what() + ". 视频流功能将不可用。",
                            failure);
    camera_state.picam2 = nullptr;
  }

  publish_frame(nullptr);

  if (camera_state.picam2) {
    std::thread(capture_frames, camera_state.picam2).detach();
    log::info("摄像头捕获线程已启动。");
  }
}

bool camera_available() { return state().picam2 != nullptr; }

void capture_frames(std::shared_ptr<Camera> camera) {
  log::info("摄像头捕获线程启动。");
  // Reused for every pass: the raw capture only lives until it is converted.
  std::vector<std::uint8_t> frame_rgb(CameraFrame::CAPTURE_BYTES);
  CaptureFailureLog failures;
  for (;;) {
    capture_one_frame(*camera, frame_rgb, failures);
    std::this_thread::sleep_for(CAPTURE_PAUSE);
  }
}

std::shared_ptr<const CameraFrame> take_latest_frame() { return take_latest_numbered_frame().frame; }

NumberedFrame take_latest_numbered_frame() {
  CameraState& camera_state = state();
  const std::lock_guard lock(camera_state.frame_lock);
  return {camera_state.latest_frame, camera_state.latest_number};
}

void wait_for_frame_other_than(std::uint64_t seen, std::chrono::milliseconds timeout) {
  CameraState& camera_state = state();
  std::unique_lock lock(camera_state.frame_lock);
  camera_state.frame_published.wait_for(lock, timeout, [&] {
    return camera_state.latest_frame != nullptr && camera_state.latest_number != seen;
  });
}

void publish_frame(std::shared_ptr<const CameraFrame> frame) {
  CameraState& camera_state = state();
  {
    const std::lock_guard lock(camera_state.frame_lock);
    std::swap(camera_state.latest_frame, frame);
    ++camera_state.latest_number;
  }
  camera_state.frame_published.notify_all();
  // `frame` now holds the previous frame; when this was its last holder it is freed here,
  // outside the lock, so that a stream waiting for the lock never waits for a free.
}

}  // namespace labeld::camera
