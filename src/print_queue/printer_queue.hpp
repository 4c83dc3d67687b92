#pragma once
// What the whole print path shares: the job record, the process-wide job queue and the
// printer device path. Producers (print and re-print requests) put jobs; the print
// worker (printer_worker.hpp) is the only one that takes them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "log/log.hpp"

namespace labeld::print_queue {

inline constexpr std::string_view WYSIWYG_PRINT = "wysiwyg_print";
// Legacy image jobs are only logged; a job without a type counts as one.
inline constexpr std::string_view DEFAULT_IMAGE_PRINT = "default_image_print";

// Every field may be absent, and the worker tells an absent field from an empty one.
// Producers fill exactly `command_bytes` (the TSPL program, raw bytes) and `job_type`.
struct PrintJob {
  std::optional<std::string> command_bytes{};
  std::optional<std::string> job_type{};
  std::optional<std::string> image_path{};

  bool operator==(const PrintJob&) const = default;
};

// An empty item is the stop signal; only stop_printer_worker puts one.
using QueueItem = std::optional<PrintJob>;

// Unbounded FIFO; every operation is safe from any thread.
class PrintJobQueue {
 public:
  // Never waits: a request is answered as soon as its job is queued.
  void put(QueueItem item);
  // Waits without time-out for the next item.
  QueueItem take();
  // Counts one taken item as finished. Throws std::logic_error when every taken item was
  // already marked, so the unfinished count can never fall below what is still queued.
  void mark_done();
  // Removes every item still waiting, unprinted, and gives how many there were. For the
  // end of the process, which does not wait for them.
  std::size_t drop_waiting();
  // Items put and not yet marked done: those still waiting plus those taken. The stop
  // signal is never marked done, so it stays counted once taken.
  std::size_t unfinished() const;

 private:
  mutable std::mutex mutex_;
  std::condition_variable item_put_;
  std::deque<QueueItem> items_;
  std::size_t taken_not_done_ = 0;
};

// Lives for the whole process (never destroyed, so a detached worker may wait on it at exit).
extern PrintJobQueue& print_job_queue;

inline constexpr std::string_view PRINTER_DEVICE = "/dev/usb/lp0";

// The device path now in force, read afresh at each use: PRINTER_DEVICE unless a test
// pointed the worker elsewhere.
std::string printer_device();

// For tests only: makes the worker use `path` as the printer device from its next use on.
void set_printer_device_for_tests(std::string path);

// The subsystem's set-up, run once by the start-up before anything else logs: configures
// the process-wide log with `log_file` (throws io_error when it cannot be opened). The
// queue starts empty, the device path is PRINTER_DEVICE and no worker runs.
void set_up_printer_queue(const std::filesystem::path& log_file = log::LOG_FILE);

}  // namespace labeld::print_queue
