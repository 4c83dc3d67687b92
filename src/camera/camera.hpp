#pragma once
// The camera of the service: set up once at start, then a capture thread keeps the newest
// frame in one shared slot that the streams read.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <memory>

#include "camera/camera_frame.hpp"
#include "camera/camera_module.hpp"

namespace labeld::camera {

// Where the kernel puts device nodes, among them the media devices cameras show up as.
inline constexpr const char* DEVICE_FOLDER = "/dev";

// Opens and starts camera 0 through the camera module in `program_dir` and, when that works,
// starts the capture thread. A missing module only logs a warning and every other failure an
// error; the service then runs without a camera. Main thread, once, before the HTTP server
// starts.
// Cameras are found only among media devices ("media0", "media1", ... in `device_folder`).
// Without any, the module is not loaded at all and the set-up fails as the module would,
// with LABELD_CAMERA_NONE_LISTED: the camera stack it loads would otherwise stay in memory
// for nothing, a third of the idle service's size.
void setup_camera(const std::filesystem::path& program_dir, const std::filesystem::path& device_folder = DEVICE_FOLDER);

// Whether the set-up left a started camera. Any thread, once the set-up has returned.
bool camera_available();

// The body of the capture thread: captures, converts and publishes frames from `camera` for
// as long as the process runs, logging the first failed pass and later ones at most once a
// minute. Never returns.
[[noreturn]] void capture_frames(std::shared_ptr<Camera> camera);

// The newest published frame, or null before the first one. Any thread; the frame may be
// used after the call for as long as the caller holds it.
std::shared_ptr<const CameraFrame> take_latest_frame();

// A published frame with its number: each publication gets the next one, so a stream can tell a
// new frame from the one it already sent.
struct NumberedFrame {
  std::shared_ptr<const CameraFrame> frame;  // null before the first frame
  std::uint64_t number = 0;
};

// The newest published frame and its number. Any thread.
NumberedFrame take_latest_numbered_frame();

// Waits until a frame numbered other than `seen` is there, or `timeout` has passed. Any thread.
void wait_for_frame_other_than(std::uint64_t seen, std::chrono::milliseconds timeout);

// Makes `frame` the newest frame and wakes the streams waiting for it. The capture thread is the only caller in the
// service; tests publish frames of their own.
void publish_frame(std::shared_ptr<const CameraFrame> frame);

}  // namespace labeld::camera
