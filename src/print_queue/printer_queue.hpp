#pragma once
// What the whole print path shares: the job record and the process-wide job queue.
// Producers (print and re-print requests) put jobs; the print worker (printer_worker.hpp)
// is the only one that takes them.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/memory_limits.hpp"

namespace labeld::print_queue {

inline constexpr std::string_view WYSIWYG_PRINT = "wysiwyg_print";
// Legacy image jobs are only logged; a job without a type counts as one.
inline constexpr std::string_view DEFAULT_IMAGE_PRINT = "default_image_print";

// Every field may be absent, and the worker tells an absent field from an empty one.
// Producers fill `command_bytes` (the TSPL program, raw bytes), `job_type` and the folder
// of the history task the job prints, where the worker keeps what became of it.
struct PrintJob {
  std::optional<std::string> command_bytes{};
  std::optional<std::string> job_type{};
  std::optional<std::string> image_path{};
  std::optional<std::string> task_dir{};

  bool operator==(const PrintJob&) const = default;
};

// An empty item is the stop signal; only stop_printer_worker puts one.
using QueueItem = std::optional<PrintJob>;

// What the jobs waiting for the printer may hold together. A printer that stops taking
// jobs must not let prints pile up until memory runs out; a 1000 x 1000 mm label is a job
// of 8 MB, a 100 x 150 mm one of 120 KB.
inline constexpr auto MAX_QUEUED_JOB_BYTES = static_cast<std::size_t>(QUEUED_JOBS_BYTES);

class PrintJobQueue;

// Room kept in the queue for one job's program, from before its history task is written
// until it is put, so a full queue refuses a print before it leaves anything behind.
// Given back when dropped unused.
class QueueRoom {
 public:
  QueueRoom(QueueRoom&& other) noexcept;
  QueueRoom& operator=(QueueRoom&&) = delete;
  ~QueueRoom();

 private:
  friend class PrintJobQueue;
  QueueRoom(PrintJobQueue& queue, std::size_t bytes) : queue_(&queue), bytes_(bytes) {}

  PrintJobQueue* queue_;
  std::size_t bytes_;
};

// FIFO whose jobs together hold at most a bound of program bytes, kept by producers that
// ask for room first; every operation is safe from any thread.
class PrintJobQueue {
 public:
  explicit PrintJobQueue(std::size_t max_job_bytes = MAX_QUEUED_JOB_BYTES) : max_job_bytes_(max_job_bytes) {}

  // Room for a program of `bytes`. Throws std::runtime_error naming the full queue when
  // the jobs waiting, and the room kept for others, leave too little.
  QueueRoom reserve(std::size_t bytes);
  // Puts `job` in the room kept for it, which must be room for its program's size.
  // Never waits: a request is answered as soon as its job is queued.
  void put(PrintJob job, QueueRoom room);
  // Puts without asking for room: the stop signal, and jobs of tests.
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
  friend class QueueRoom;
  void give_back(std::size_t bytes);

  const std::size_t max_job_bytes_;
  mutable std::mutex mutex_;
  std::condition_variable item_put_;
  std::deque<QueueItem> items_;
  std::size_t taken_not_done_ = 0;
  std::size_t held_bytes_ = 0;  // programs waiting, and room kept
};

// Lives for the whole process (never destroyed, so a detached worker may wait on it at exit).
extern PrintJobQueue& print_job_queue;

}  // namespace labeld::print_queue
