#pragma once
// What a capture does when the camera does not deliver: a camera that cancels its requests
// while it runs, or sends nothing for CAPTURE_TIMEOUT, is restarted; one that was unplugged is
// closed and, once it is listed again, opened anew. Every step runs on the capture thread, never
// in the camera's completion handler, which runs on the camera stack's own thread and must not
// stop or release the camera. Free of libcamera, so that it runs with a fake camera.

#include <chrono>
#include <functional>
#include <stdexcept>
#include <string>

#include "camera/camera_module_abi.h"
#include "camera/libcamera/request_cycle.hpp"

namespace labeld::camera {

// The Pi's pipeline gives up on its sensor after a second; a USB camera that stops sending has
// no time limit of its own.
inline constexpr std::chrono::milliseconds CAPTURE_TIMEOUT{2500};
// How long a capture waits for an unplugged camera before it reports it still missing. It
// returns at once when the camera comes back.
inline constexpr std::chrono::milliseconds RETURN_WAIT{10000};

// The camera steps a capture may need besides its requests; each runs on the capture thread.
class CameraSteps {
 public:
  virtual ~CameraSteps() = default;
  // Stops the camera, takes back every request, starts it with the controls it first started
  // with and queues every request again. Throws when the camera does not start.
  virtual void restart() = 0;
  // Lets go of the camera, its requests, mappings and buffers, as the camera object's
  // destructor does, but keeps watching for the camera to come back. With the last hold on
  // the camera its device closes, which the camera stack would otherwise keep polling, and
  // keep finding hung up, at full speed.
  virtual void close() = 0;
  // Opens, configures and starts the closed camera again: false while it is not listed. Throws
  // when it is listed but fails; it is then closed again.
  virtual bool reopen() = 0;
  // The camera's identifier, for the log.
  virtual std::string camera_id() const = 0;
};

template <typename Request>
class CaptureSupervisor {
 public:
  using Log = std::function<void(int level, const std::string& message)>;

  CaptureSupervisor(RequestCycle<Request>& cycle, CameraSteps& steps, Log log,
                    std::chrono::milliseconds capture_timeout = CAPTURE_TIMEOUT,
                    std::chrono::milliseconds return_wait = RETURN_WAIT)
      : cycle_(cycle),
        steps_(steps),
        log_(std::move(log)),
        capture_timeout_(capture_timeout),
        return_wait_(return_wait) {}

  // The capture thread. Has `read` read the newest good frame's request, restarting the camera
  // on the way as often as it fails. Throws std::runtime_error when the camera has gone or is
  // still gone, and whatever `read` or a restart throws.
  template <typename Read>
  void capture(Read&& read) {
    if (closed_) open_again();
    for (;;) {
      const Taken<Request> taken = cycle_.take(capture_timeout_);
      switch (taken.outcome) {
        case TakeOutcome::Frame:
          try {
            read(*taken.request);
          } catch (...) {
            cycle_.read(taken.request);
            throw;
          }
          cycle_.read(taken.request);
          return;
        case TakeOutcome::Cancelled:
          restart("cancelled its requests while running");
          break;
        case TakeOutcome::TimedOut:
          restart("delivered no frame for " + std::to_string(capture_timeout_.count()) + " ms");
          break;
        case TakeOutcome::Gone:
          steps_.close();
          closed_ = true;
          throw std::runtime_error("camera " + steps_.camera_id() +
                                   " was disconnected; it is opened again once it is back");
      }
    }
  }

 private:
  void restart(const std::string& why) {
    log_(LABELD_CAMERA_LOG_WARNING, "camera " + steps_.camera_id() + " " + why + "; restarting it");
    steps_.restart();
  }

  void open_again() {
    cycle_.wait_until_back(return_wait_);
    cycle_.forget_gone();
    if (!steps_.reopen()) {
      throw std::runtime_error("camera " + steps_.camera_id() + " is still disconnected");
    }
    closed_ = false;
    log_(LABELD_CAMERA_LOG_INFO, "camera " + steps_.camera_id() + " is back and started again");
  }

  RequestCycle<Request>& cycle_;
  CameraSteps& steps_;
  Log log_;
  std::chrono::milliseconds capture_timeout_;
  std::chrono::milliseconds return_wait_;
  bool closed_ = false;
};

}  // namespace labeld::camera
