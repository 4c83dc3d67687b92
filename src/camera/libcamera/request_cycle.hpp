#pragma once
// The life of the camera's requests between the camera and the capture: each completed request
// goes back to the camera at once unless it holds the newest good frame, which waits for the
// capture and goes back once read. Written over any request type, so that it runs without a
// camera.

#include <functional>
#include <stdexcept>
#include <utility>

#include "camera/libcamera/newest_request_slot.hpp"

namespace labeld::camera {

template <typename Request>
class RequestCycle {
 public:
  // `requeue` hands a request back to the camera for its next frame.
  explicit RequestCycle(std::function<void(Request*)> requeue) : requeue_(std::move(requeue)) {}

  // The camera's thread, for each completed request. A cancelled one (the camera is stopping) is
  // left alone; one without a good frame goes straight back.
  void completed(Request* request, bool cancelled, bool good_frame) {
    if (cancelled) return;
    if (!good_frame) {
      requeue_(request);
      return;
    }
    if (Request* older = slot_.offer(request)) {
      requeue_(older);
    }
  }

  // Any thread: the camera has gone; no frame will come any more.
  void camera_gone() { slot_.mark_gone(); }

  // The capture thread. Waits for the newest good frame, has `read` read its request and hands
  // the request back, whether the read worked or threw. Throws std::runtime_error once the
  // camera has gone.
  template <typename Read>
  void read_newest(Read&& read) {
    Request* request = slot_.take();
    if (request == nullptr) {
      throw std::runtime_error("the camera has been disconnected");
    }
    try {
      read(*request);
    } catch (...) {
      requeue_(request);
      throw;
    }
    requeue_(request);
  }

 private:
  std::function<void(Request*)> requeue_;
  NewestRequestSlot<Request> slot_;
};

}  // namespace labeld::camera
