// The module's hand-over of requests between libcamera's thread and the capture, and what a
// capture does when the camera stalls, cancels its requests or is unplugged, with fake requests
// and a fake camera.

#include "camera/libcamera/request_cycle.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <mutex>
#include <stdexcept>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "camera/camera_module_abi.h"
#include "camera/libcamera/capture_supervisor.hpp"

namespace labeld::camera {
namespace {

using namespace std::chrono_literals;

struct FakeRequest {
  int number;
};

auto brings(Completion completion) {
  return [completion](const FakeRequest&) { return completion; };
}

// A cycle whose camera takes requests back into `queued`, noting the thread of each.
struct RecordedCycle {
  std::mutex lock;
  std::vector<int> queued;
  std::vector<std::thread::id> queued_on;
  RequestCycle<FakeRequest> cycle{[this](FakeRequest* request) {
    const std::lock_guard hold(lock);
    queued.push_back(request->number);
    queued_on.push_back(std::this_thread::get_id());
  }};

  std::vector<int> queued_so_far() {
    const std::lock_guard hold(lock);
    return queued;
  }
};

// Runs `step` on a thread of its own, as libcamera's thread would, and waits for it.
template <typename Step>
void on_camera_thread(Step&& step) {
  std::thread(std::forward<Step>(step)).join();
}

TEST(RequestCycle, EveryRequestGoesBackExceptTheNewestGoodOneAndAReadOneGoesBackWithTheNextCompletion) {
  RecordedCycle camera;
  FakeRequest broken{1}, older{2}, newer{3}, later{4};
  camera.cycle.resume();

  on_camera_thread([&] {
    camera.cycle.completed(&broken, brings(Completion::NoFrame));
    camera.cycle.completed(&older, brings(Completion::Frame));
    camera.cycle.completed(&newer, brings(Completion::Frame));
  });
  EXPECT_EQ(camera.queued_so_far(), (std::vector<int>{1, 2}));

  const Taken<FakeRequest> taken = camera.cycle.take(5s);
  ASSERT_EQ(taken.outcome, TakeOutcome::Frame);
  EXPECT_EQ(taken.request, &newer);
  camera.cycle.read(taken.request);
  // The capture queues nothing itself: a queue from its thread can cross an unplug.
  EXPECT_EQ(camera.queued_so_far(), (std::vector<int>{1, 2}));

  on_camera_thread([&] { camera.cycle.completed(&later, brings(Completion::NoFrame)); });
  EXPECT_EQ(camera.queued_so_far(), (std::vector<int>{1, 2, 4, 3}));
  for (const std::thread::id thread : camera.queued_on) {
    EXPECT_NE(thread, std::this_thread::get_id()) << "a request was queued from the capture's thread";
  }
}

// A running camera that cancels its requests has failed (the Pi's pipeline does so when its
// sensor stops); one that says nothing at all is caught by the time-out; one that is unplugged
// says so. None of them leaves the capture waiting for good.
TEST(RequestCycle, ATakeEndsOnACancellationWhileRunningOnAStallAndOnAnUnplug) {
  const struct {
    const char* what;
    void (*happen)(RequestCycle<FakeRequest>&, FakeRequest&);
    TakeOutcome outcome;
  } cases[] = {
      {"cancelled while running",
       [](RequestCycle<FakeRequest>& cycle, FakeRequest& request) {
         cycle.completed(&request, brings(Completion::Cancelled));
       },
       TakeOutcome::Cancelled},
      {"nothing comes", [](RequestCycle<FakeRequest>&, FakeRequest&) {}, TakeOutcome::TimedOut},
      {"unplugged", [](RequestCycle<FakeRequest>& cycle, FakeRequest&) { cycle.camera_gone(); }, TakeOutcome::Gone},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    RecordedCycle camera;
    FakeRequest request{1};
    camera.cycle.resume();
    auto waiting = std::async(std::launch::async, [&] { return camera.cycle.take(300ms).outcome; });
    on_camera_thread([&] { c.happen(camera.cycle, request); });
    ASSERT_EQ(waiting.wait_for(5s), std::future_status::ready);
    EXPECT_EQ(waiting.get(), c.outcome);
    EXPECT_TRUE(camera.queued_so_far().empty());
  }
}

TEST(RequestCycle, CompletionsWhileStoppingOrAfterAnUnplugAreLeftAlone) {
  RecordedCycle camera;
  FakeRequest held{1}, cancelled{2}, late{3};
  camera.cycle.resume();
  camera.cycle.completed(&held, brings(Completion::Frame));

  // A stop cancels what is still at the camera: that is no failure, and every request is the
  // caller's again.
  camera.cycle.pause();
  camera.cycle.completed(&cancelled, brings(Completion::Cancelled));
  EXPECT_EQ(camera.cycle.take(10ms).outcome, TakeOutcome::TimedOut);

  camera.cycle.resume();
  camera.cycle.camera_gone();
  camera.cycle.completed(&late, brings(Completion::Frame));
  camera.cycle.read(&held);
  EXPECT_EQ(camera.cycle.take(10ms).outcome, TakeOutcome::Gone);
  EXPECT_TRUE(camera.queued_so_far().empty());
}

// A camera whose steps are noted with the thread that ran them. A restart or a reopen starts it
// again, and a started camera delivers `delivered` at once.
class FakeCamera final : public CameraSteps {
 public:
  explicit FakeCamera(RequestCycle<FakeRequest>& cycle) : cycle_(cycle) {}

  void restart() override {
    note("restart");
    start();
  }
  void close() override { note("close"); }
  bool reopen() override {
    note("reopen");
    if (!listed) return false;
    start();
    return true;
  }
  std::string camera_id() const override { return "usb-cam"; }

  std::vector<std::string> steps() {
    const std::lock_guard hold(lock_);
    return steps_;
  }
  std::vector<std::thread::id> threads() {
    const std::lock_guard hold(lock_);
    return threads_;
  }

  std::atomic<bool> listed{false};
  FakeRequest delivered{9};

 private:
  void note(const char* step) {
    const std::lock_guard hold(lock_);
    steps_.push_back(step);
    threads_.push_back(std::this_thread::get_id());
  }
  void start() {
    cycle_.resume();
    cycle_.completed(&delivered, brings(Completion::Frame));
  }

  RequestCycle<FakeRequest>& cycle_;
  std::mutex lock_;
  std::vector<std::string> steps_;
  std::vector<std::thread::id> threads_;
};

struct LogRecord {
  int level;
  std::string message;
  bool operator==(const LogRecord&) const = default;
};

struct Supervised {
  explicit Supervised(std::chrono::milliseconds return_wait = 50ms) : return_wait_(return_wait) {}

  RecordedCycle requests;
  FakeCamera camera{requests.cycle};
  std::vector<LogRecord> log;
  std::chrono::milliseconds return_wait_;
  CaptureSupervisor<FakeRequest> supervisor{requests.cycle, camera,
                                            [this](int level, const std::string& message) {
                                              log.push_back({level, message});
                                            },
                                            50ms, return_wait_};

  int capture() {
    int read = 0;
    supervisor.capture([&](FakeRequest& request) { read = request.number; });
    return read;
  }
};

TEST(CaptureSupervisor, ACameraThatCancelsWhileRunningOrStallsIsRestartedFromTheCaptureWithOneRecord) {
  const struct {
    const char* what;
    bool cancels;
    const char* record;
  } cases[] = {
      {"cancelled while running", true, "camera usb-cam cancelled its requests while running; restarting it"},
      {"stalled", false, "camera usb-cam delivered no frame for 50 ms; restarting it"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Supervised camera;
    FakeRequest request{1};
    camera.requests.cycle.resume();
    if (c.cancels) {
      on_camera_thread([&] { camera.requests.cycle.completed(&request, brings(Completion::Cancelled)); });
    }

    EXPECT_EQ(camera.capture(), 9);

    EXPECT_EQ(camera.camera.steps(), (std::vector<std::string>{"restart"}));
    EXPECT_EQ(camera.camera.threads(), (std::vector<std::thread::id>{std::this_thread::get_id()}));
    EXPECT_EQ(camera.log, (std::vector<LogRecord>{{LABELD_CAMERA_LOG_WARNING, c.record}}));
  }
}

// Unplugged: the capture lets the camera go itself, once, and fails; later captures wait for it
// rather than fail at once, and take it up again as soon as it is back.
TEST(CaptureSupervisor, AnUnpluggedCameraIsClosedOnceFromTheCaptureAndOpenedAgainWhenItIsBack) {
  Supervised camera(50ms);
  camera.requests.cycle.resume();
  on_camera_thread([&] { camera.requests.cycle.camera_gone(); });

  try {
    camera.capture();
    ADD_FAILURE() << "a capture from an unplugged camera succeeded";
  } catch (const std::runtime_error& failure) {
    EXPECT_STREQ(failure.what(), "camera usb-cam was disconnected; it is opened again once it is back");
  }
  EXPECT_EQ(camera.camera.steps(), (std::vector<std::string>{"close"}));
  EXPECT_EQ(camera.camera.threads(), (std::vector<std::thread::id>{std::this_thread::get_id()}));

  // Still missing after the wait: one failure, and nothing opened.
  EXPECT_THROW(camera.capture(), std::runtime_error);
  EXPECT_EQ(camera.camera.steps(), (std::vector<std::string>{"close", "reopen"}));
  EXPECT_TRUE(camera.log.empty());
}

TEST(CaptureSupervisor, ACaptureWaitingForAnUnpluggedCameraTakesItUpAsSoonAsItIsBack) {
  Supervised camera(10min);
  camera.requests.cycle.resume();
  camera.requests.cycle.camera_gone();
  EXPECT_THROW(camera.capture(), std::runtime_error);

  auto capture = std::async(std::launch::async, [&] { return camera.capture(); });
  EXPECT_EQ(capture.wait_for(200ms), std::future_status::timeout) << "the capture did not wait for the camera";
  camera.camera.listed = true;
  on_camera_thread([&] { camera.requests.cycle.camera_back(); });
  ASSERT_EQ(capture.wait_for(5s), std::future_status::ready);
  EXPECT_EQ(capture.get(), 9);
  EXPECT_EQ(camera.camera.steps(), (std::vector<std::string>{"close", "reopen"}));
  EXPECT_EQ(camera.log, (std::vector<LogRecord>{{LABELD_CAMERA_LOG_INFO, "camera usb-cam is back and started again"}}));
}

}  // namespace
}  // namespace labeld::camera
