#pragma once
// The hand-over of completed camera requests from the camera's thread to the capture: only
// the newest completed one is kept; every older one goes straight back to the camera, so a
// capture never gets a stale frame and the camera never runs out of buffers.

#include <condition_variable>
#include <mutex>
#include <utility>

namespace labeld::camera {

template <typename Request>
class NewestRequestSlot {
 public:
  // The camera's thread, with a request whose frame is good. Keeps it for the next take and
  // returns the one it replaces, for the caller to queue again; null when the slot was empty.
  // Never waits for a take in progress, which holds the lock only to exchange a pointer.
  Request* offer(Request* request) {
    Request* older = nullptr;
    {
      const std::lock_guard lock(mutex_);
      older = std::exchange(held_, request);
    }
    filled_.notify_one();
    return older;
  }

  // The capture thread. Waits until a request is there and takes it; the caller queues it again
  // once read. Null once the camera is gone: no frame will come any more.
  Request* take() {
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] { return held_ != nullptr || gone_; });
    if (gone_) return nullptr;
    return std::exchange(held_, nullptr);
  }

  // Any thread: the camera has gone. Wakes a waiting take and fails every later one.
  void mark_gone() {
    {
      const std::lock_guard lock(mutex_);
      gone_ = true;
    }
    filled_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable filled_;
  Request* held_ = nullptr;
  bool gone_ = false;
};

}  // namespace labeld::camera
