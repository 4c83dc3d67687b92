#pragma once
// The camera as the service sees it: a module of ours, loaded at run time from the program
// directory, that drives the camera stack. Loading it at run time keeps the service
// running on a board where the camera stack is not installed.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>

#include "camera/camera_module_abi.h"

namespace labeld::camera {

// The file name of the camera module inside the program directory.
inline constexpr std::string_view CAMERA_MODULE_FILE = "labeld_camera_module.so";

// A failure reported by the camera module, with the module's own text.
class camera_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// The camera module, or a library it needs, could not be loaded; the text is the loader's reason.
class module_missing : public camera_error {
 public:
  using camera_error::camera_error;
};

struct CameraModuleEntryPoints {
  decltype(&labeld_camera_new) create;
  decltype(&labeld_camera_delete) destroy;
  decltype(&labeld_camera_error) error;
  decltype(&labeld_camera_open) open;
  decltype(&labeld_camera_configure) configure;
  decltype(&labeld_camera_start) start;
  decltype(&labeld_camera_capture) capture;
};

class Camera;

class CameraLibrary {
 public:
  // Loads CAMERA_MODULE_FILE from `program_dir` and has it write its records into the service's
  // log. Throws module_missing, with the dynamic loader's reason, when it or a library it
  // needs cannot be loaded, and camera_error when it loads but lacks an entry point. The module stays
  // loaded for the life of the process: the camera stack's own threads may outlive any
  // point where unloading it would be safe.
  static CameraLibrary load(const std::filesystem::path& program_dir);

  // Opens camera `number`; throws camera_error (no camera listed, camera held elsewhere).
  std::unique_ptr<Camera> create_camera(int number) const;

 private:
  explicit CameraLibrary(const CameraModuleEntryPoints& entry_points) : entry_points_(entry_points) {}
  CameraModuleEntryPoints entry_points_;
};

// One camera of the module. Every failure throws camera_error with the module's text.
// Not for concurrent use: after the set-up only the capture thread calls it.
class Camera {
 public:
  Camera(const Camera&) = delete;
  Camera& operator=(const Camera&) = delete;
  ~Camera();

  void configure_video(unsigned width, unsigned height);
  void start();
  // Blocks until a frame is there, as long as the module keeps the camera going; fills `rgbx`
  // (width * height * 4 bytes of the configured size) with packed rows of R, G, B and an
  // ignored byte.
  void capture(std::span<std::uint8_t> rgbx);

 private:
  friend class CameraLibrary;
  Camera(const CameraModuleEntryPoints& entry_points, labeld_camera* handle)
      : entry_points_(entry_points), handle_(handle) {}
  void check(int status) const;

  CameraModuleEntryPoints entry_points_;
  labeld_camera* handle_;
};

}  // namespace labeld::camera
