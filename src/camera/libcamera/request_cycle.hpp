#pragma once
// The life of the camera's requests between the camera's thread, which completes them, and the
// capture, which reads frames from them. Only the newest good frame waits for the capture; every
// other completed request goes back to the camera at once, and one the capture has read goes
// back with the next completion. So requests are queued only on the camera's thread: queued from
// another, a request can cross an unplug there and complete on a camera that is no longer
// running, which the camera stack takes for a fatal fault. Written over any request type, so that
// it runs without a camera.

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <utility>
#include <vector>

namespace labeld::camera {

// What a completed request brings.
enum class Completion {
  Frame,      // a good frame
  NoFrame,    // a frame that failed or came short
  Cancelled,  // nothing: the camera cancelled it
};

// What the capture gets from a wait for a frame.
enum class TakeOutcome {
  Frame,      // `request` holds the newest good frame
  Cancelled,  // the running camera cancelled a request: it has failed, as a stalled sensor does
  TimedOut,   // no frame came in time
  Gone,       // the camera was unplugged
};

template <typename Request>
struct Taken {
  TakeOutcome outcome;
  Request* request = nullptr;
};

template <typename Request>
class RequestCycle {
 public:
  // `queue` hands a request back to the camera for its next frame; it is called only from
  // completed(), on the camera's thread.
  explicit RequestCycle(std::function<void(Request*)> queue) : queue_(std::move(queue)) {}

  // The camera's thread, for each completed request. `classify` tells what the request brings;
  // it runs under the cycle's lock and only while the camera runs, so it never reads a request
  // that a stop or a close is taking back.
  template <typename Classify>
  void completed(Request* request, Classify&& classify) {
    {
      const std::lock_guard lock(mutex_);
      if (!running_) return;
      switch (classify(*request)) {
        case Completion::Cancelled:
          // Nothing goes back: the camera is restarted, and that queues every request anew.
          cancelled_ = true;
          break;
        case Completion::NoFrame:
          queue_(request);
          break;
        case Completion::Frame:
          if (held_ != nullptr) queue_(held_);
          held_ = request;
          break;
      }
      if (!cancelled_) {
        for (Request* read : read_) queue_(read);
        read_.clear();
      }
    }
    changed_.notify_all();
  }

  // The camera's thread: the camera was unplugged. Completions are left alone from now on.
  void camera_gone() {
    {
      const std::lock_guard lock(mutex_);
      gone_ = true;
      running_ = false;
    }
    changed_.notify_all();
  }

  // The camera's thread: the camera that had gone is listed again.
  void camera_back() {
    {
      const std::lock_guard lock(mutex_);
      back_ = true;
    }
    changed_.notify_all();
  }

  // The capture thread. Waits up to `timeout` for the newest good frame; the caller reads it and
  // hands the request over with read().
  Taken<Request> take(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return held_ != nullptr || cancelled_ || gone_; });
    if (gone_) return {TakeOutcome::Gone};
    if (held_ != nullptr) return {TakeOutcome::Frame, std::exchange(held_, nullptr)};
    return {cancelled_ ? TakeOutcome::Cancelled : TakeOutcome::TimedOut};
  }

  // The capture thread: it is done with a request from take(), which goes back to the camera
  // with the next completion.
  void read(Request* request) {
    const std::lock_guard lock(mutex_);
    if (running_) read_.push_back(request);
  }

  // The capture thread, before it stops the camera: completions are left alone (stopping cancels
  // every request still at the camera) and every request is the caller's to queue again.
  void pause() {
    const std::lock_guard lock(mutex_);
    running_ = false;
    held_ = nullptr;
    read_.clear();
    cancelled_ = false;
  }

  // The capture thread, once the camera has started, before it queues the requests.
  void resume() {
    const std::lock_guard lock(mutex_);
    running_ = !gone_;
  }

  // The capture thread, while the camera is closed after it had gone: waits up to `timeout`
  // for it to be listed again.
  void wait_until_back(std::chrono::milliseconds timeout) {
    std::unique_lock lock(mutex_);
    changed_.wait_for(lock, timeout, [this] { return back_; });
  }

  // The capture thread, before it opens the camera again.
  void forget_gone() {
    const std::lock_guard lock(mutex_);
    gone_ = false;
    back_ = false;
  }

 private:
  std::function<void(Request*)> queue_;
  std::mutex mutex_;
  std::condition_variable changed_;
  bool running_ = false;
  Request* held_ = nullptr;     // the newest good frame, not yet taken
  std::vector<Request*> read_;  // read by the capture, for the next completion to queue
  bool cancelled_ = false;
  bool gone_ = false;
  bool back_ = false;
};

}  // namespace labeld::camera
