// The module's reads of DMA buffers and its forwarding of libcamera's log, without a camera.

#include <gtest/gtest.h>
#include <linux/dma-buf.h>

#include <cerrno>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/camera_module_abi.h"
#include "camera/libcamera/dma_buf_access.hpp"
#include "camera/libcamera/libcamera_log.hpp"

namespace labeld::camera {
namespace {

struct SyncCall {
  int fd;
  std::uint64_t flags;
  bool operator==(const SyncCall&) const = default;
};

// record_sync captures nothing, so its log and failure setting are globals. Each part of the test
// resets them.
std::vector<SyncCall> sync_calls;
int failing_fd = -1;

int record_sync(int fd, std::uint64_t flags) {
  sync_calls.push_back({fd, flags});
  // Only starts on failing_fd fail. Ends always succeed, so the clean-up after a failed start
  // shows up in the log.
  if (fd == failing_fd && (flags & DMA_BUF_SYNC_END) == 0) {
    errno = EINVAL;
    return -1;
  }
  return 0;
}

constexpr std::uint64_t START = DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ;
constexpr std::uint64_t END = DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ;

TEST(DmaBufRead, StartsEveryBuffersReadBeforeAndEndsItAfterEvenWhenTheReadFails) {
  sync_calls.clear();
  failing_fd = -1;
  const int fds[] = {5, 9};
  {
    // Construction starts the read of each fd in order. Destruction ends them in the same order (5
    // then 9), not in reverse.
    const DmaBufRead reading(fds, record_sync);
    // The marker shows the starts come before the read and the ends after it.
    sync_calls.push_back({-1, 0});  // the read itself
  }
  EXPECT_EQ(sync_calls, (std::vector<SyncCall>{{5, START}, {9, START}, {-1, 0}, {5, END}, {9, END}}));

  sync_calls.clear();
  try {
    const DmaBufRead reading(fds, record_sync);
    // Unwinding destroys reading, so both ends are still recorded.
    throw std::runtime_error("a frame that does not decode");
  } catch (const std::runtime_error&) {
  }
  EXPECT_EQ(sync_calls, (std::vector<SyncCall>{{5, START}, {9, START}, {5, END}, {9, END}}));

  // A start that fails ends only the reads already started, and fails the read.
  sync_calls.clear();
  failing_fd = 9;
  // Fd 9's start fails, so the constructor throws, and only fd 5, which did start, is ended.
  EXPECT_THROW(DmaBufRead(fds, record_sync), std::runtime_error);
  EXPECT_EQ(sync_calls, (std::vector<SyncCall>{{5, START}, {9, START}, {5, END}}));
}

TEST(LibcameraLog, ForwardsWarningsAndWorseWithoutLibcamerasTimeAndThread) {
  const struct {
    const char* written;
    std::optional<int> level;
    const char* message;
  } cases[] = {
      {"[0:00:01.123456789] [4711]  WARN RPI raspberrypi.cpp:1234 Invalid rotation of 45 degrees - ignoring\n",
       LABELD_CAMERA_LOG_WARNING, "libcamera RPI raspberrypi.cpp:1234 Invalid rotation of 45 degrees - ignoring"},
      {"[0:00:02.000000001] [4712] ERROR V4L2 v4l2_videodevice.cpp:1800 Dequeued unexpected buffer index 9\n",
       LABELD_CAMERA_LOG_ERROR, "libcamera V4L2 v4l2_videodevice.cpp:1800 Dequeued unexpected buffer index 9"},
      {"[0:00:02.5] [1] FATAL default camera.cpp:1 gone\n", LABELD_CAMERA_LOG_ERROR,
       "libcamera default camera.cpp:1 gone"},
      {"[0:00:00.100000000] [4711]  INFO Camera camera_manager.cpp:293 libcamera v0.0.3\n", std::nullopt, ""},
      {"[0:00:00.100000000] [4711] DEBUG Camera camera.cpp:10 detail\n", std::nullopt, ""},
      // The backtrace that follows a fatal message.
      {"Backtrace:\n", LABELD_CAMERA_LOG_ERROR, "libcamera Backtrace:"},
  };
  // INFO and DEBUG lines give no record. Forwarded lines lose the timestamp and thread id, gain a
  // "libcamera " prefix and drop the newline. FATAL is forwarded as an error, and so is a line
  // with no bracketed prefix.
  for (const auto& c : cases) {
    const std::optional<ForwardedRecord> record = forwarded_record(c.written);
    ASSERT_EQ(record.has_value(), c.level.has_value()) << c.written;
    if (record) {
      // The ASSERT above makes sure c.level holds a value whenever a record exists.
      EXPECT_EQ(record->level, *c.level) << c.written;
      EXPECT_EQ(record->message, c.message);
    }
  }
}

}  // namespace
}  // namespace labeld::camera
