// A camera module without a camera: frame n has, at column x and row y, red x, green y and
// blue n (each modulo 256), and 0x5A in the ignored fourth byte.

#include "camera/camera_module_abi.h"

#include <atomic>
#include <chrono>
#include <new>
#include <string>
#include <thread>

#include "fake_camera_control.h"

namespace {

// Atomics only: a held capture thread is still blocked here when the test process exits,
// and nothing it waits on may be destroyed under it.
std::atomic<int> camera_count{1};
std::atomic<int> captures_to_fail{0};
std::atomic<bool> holding{false};
std::atomic<int> held_captures{0};
std::atomic<unsigned> frames_delivered{0};
std::atomic<labeld_camera_log_function> service_log{nullptr};
std::atomic<int> configure_record_level{-1};
std::string configure_record;  // written before the set-up, read by it

constexpr unsigned char IGNORED_BYTE = 0x5A;

}  // namespace

struct labeld_camera {
  std::string error;
  bool open = false;
  bool started = false;
  unsigned width = 0;
  unsigned height = 0;
};

namespace {

int fail(labeld_camera* camera, const char* text) {
  camera->error = text;
  return -1;
}

}  // namespace

void labeld_camera_set_log(labeld_camera_log_function log) { service_log = log; }

labeld_camera* labeld_camera_new(void) { return new (std::nothrow) labeld_camera; }

void labeld_camera_delete(labeld_camera* camera) { delete camera; }

const char* labeld_camera_error(const labeld_camera* camera) { return camera->error.c_str(); }

int labeld_camera_open(labeld_camera* camera, int number) {
  if (number < 0 || number >= camera_count.load()) {
    return fail(camera, "fake: no camera is listed");
  }
  camera->open = true;
  return 0;
}

int labeld_camera_configure(labeld_camera* camera, unsigned width, unsigned height) {
  if (!camera->open) {
    return fail(camera, "fake: configured before open");
  }
  camera->width = width;
  camera->height = height;
  if (configure_record_level.load() >= 0 && service_log.load() != nullptr) {
    service_log.load()(configure_record_level.load(), configure_record.c_str());
  }
  return 0;
}

int labeld_camera_start(labeld_camera* camera) {
  if (camera->width == 0 || camera->height == 0) {
    return fail(camera, "fake: started before configure");
  }
  camera->started = true;
  return 0;
}

int labeld_camera_capture(labeld_camera* camera, unsigned char* rgbx, size_t size) {
  if (!camera->started) {
    return fail(camera, "fake: capture before start");
  }
  if (size != static_cast<size_t>(camera->width) * camera->height * 4) {
    return fail(camera, "fake: capture buffer of the wrong size");
  }
  // One capture thread per loaded copy, so the check and the decrement need not be one step.
  if (captures_to_fail.load() > 0) {
    --captures_to_fail;
    return fail(camera, "fake: capture failed");
  }
  if (holding.load()) {
    ++held_captures;
    for (;;) {
      std::this_thread::sleep_for(std::chrono::hours(1));
    }
  }
  const unsigned number = ++frames_delivered;
  for (unsigned y = 0; y < camera->height; ++y) {
    for (unsigned x = 0; x < camera->width; ++x) {
      unsigned char* pixel = rgbx + (static_cast<size_t>(y) * camera->width + x) * 4;
      pixel[0] = static_cast<unsigned char>(x);
      pixel[1] = static_cast<unsigned char>(y);
      pixel[2] = static_cast<unsigned char>(number);
      pixel[3] = IGNORED_BYTE;
    }
  }
  return 0;
}

void fake_camera_set_camera_count(int count) { camera_count = count; }

void fake_camera_fail_next_captures(int count) { captures_to_fail = count; }

void fake_camera_hold_captures(void) { holding = true; }

int fake_camera_held_captures(void) { return held_captures.load(); }

unsigned fake_camera_frames_delivered(void) { return frames_delivered.load(); }

void fake_camera_log_at_configure(int level, const char* message) {
  configure_record = message;
  configure_record_level = level;
}
