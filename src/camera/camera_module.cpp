/*
 * Binds the service to the camera module. load opens the shared object, resolves each entry point
 * by name into one table, points the module's log at the service's log and returns a CameraLibrary
 * holding that table. create_camera makes a Camera that copies the table and owns one module
 * handle. Every Camera call turns a nonzero status into camera_error carrying the module's failure
 * text, and the destructor releases the handle.
 */
#include "camera/camera_module.hpp"

#include <dlfcn.h>

#include <string>

#include "log/log.hpp"

namespace labeld::camera {
namespace {

// Any level other than warning or error, unknown ones included, is logged as info.
void log_module_record(int level, const char* message) {
  if (level == LABELD_CAMERA_LOG_ERROR) {
    log::error(message);
  } else if (level == LABELD_CAMERA_LOG_WARNING) {
    log::warning(message);
  } else {
    log::info(message);
  }
}

template <typename Function>
void find_entry_point(void* module, const char* name, Function& entry_point) {
  void* address = dlsym(module, name);
  if (address == nullptr) {
    throw camera_error(std::string("the camera module has no entry point ") + name);
  }
  entry_point = reinterpret_cast<Function>(address);
}

}  // namespace

CameraLibrary CameraLibrary::load(const std::filesystem::path& program_dir) {
  const std::filesystem::path module_path = program_dir / CAMERA_MODULE_FILE;
  void* module = dlopen(module_path.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (module == nullptr) {
    const char* reason = dlerror();
    throw module_missing(reason != nullptr ? reason : "the camera module could not be loaded");
  }
  decltype(&labeld_camera_set_log) set_log = nullptr;
  find_entry_point(module, "labeld_camera_set_log", set_log);
  CameraModuleEntryPoints entry_points{};
  find_entry_point(module, "labeld_camera_new", entry_points.create);
  find_entry_point(module, "labeld_camera_delete", entry_points.destroy);
  find_entry_point(module, "labeld_camera_error", entry_points.error);
  find_entry_point(module, "labeld_camera_open", entry_points.open);
  find_entry_point(module, "labeld_camera_configure", entry_points.configure);
  find_entry_point(module, "labeld_camera_start", entry_points.start);
  find_entry_point(module, "labeld_camera_capture", entry_points.capture);
  // Reached only after every entry point has been found, so a module that fails a lookup never
  // logs through the service; the module's contract requires this call before any other.
  set_log(log_module_record);
  return CameraLibrary(entry_points);
}

std::unique_ptr<Camera> CameraLibrary::create_camera(int number) const {
  labeld_camera* handle = entry_points_.create();
  if (handle == nullptr) {
    throw camera_error("the camera module could not create a camera object");
  }
  std::unique_ptr<Camera> camera(new Camera(entry_points_, handle));
  // If opening fails, check throws and the unique_ptr's destructor deletes the handle, so the
  // handle does not leak.
  camera->check(entry_points_.open(handle, number));
  return camera;
}

Camera::~Camera() { entry_points_.destroy(handle_); }

void Camera::configure_video(unsigned width, unsigned height) {
  check(entry_points_.configure(handle_, width, height));
}

void Camera::start() { check(entry_points_.start(handle_)); }

void Camera::capture(std::span<std::uint8_t> rgbx) { check(entry_points_.capture(handle_, rgbx.data(), rgbx.size())); }

void Camera::check(int status) const {
  if (status != 0) {
    throw camera_error(entry_points_.error(handle_));
  }
}

}  // namespace labeld::camera
