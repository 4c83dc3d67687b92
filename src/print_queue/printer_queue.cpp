/*
 * Implements the bounded print queue. reserve counts room in held_bytes_ under the mutex and
 * returns a QueueRoom, whose destructor gives the room back unless put has handed it to the job. A
 * waiting item's program size stays in held_bytes_ until take or drop_waiting removes it. take
 * also counts the item as taken until mark_done. The queue object is allocated once and never
 * freed.
 */
#include "print_queue/printer_queue.hpp"

#include <algorithm>
#include <stdexcept>
#include <string>
#include <utility>

namespace labeld::print_queue {

namespace {

std::size_t program_bytes(const QueueItem& item) {
  return item && item->command_bytes ? item->command_bytes->size() : 0;
}

}  // namespace

QueueRoom::QueueRoom(QueueRoom&& other) noexcept : queue_(std::exchange(other.queue_, nullptr)), bytes_(other.bytes_) {}

QueueRoom::~QueueRoom() {
  if (queue_ != nullptr) queue_->give_back(bytes_);
}

QueueRoom PrintJobQueue::reserve(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  // held_bytes_ is clamped to the bound before subtracting, so the test cannot wrap around even
  // after unreserved puts; with a bound of 100 and 70 held, 30 bytes fit and 31 throw.
  if (bytes > max_job_bytes_ - std::min(held_bytes_, max_job_bytes_)) {
    throw std::runtime_error("the print queue is full: the jobs waiting for the printer hold " +
                             std::to_string(held_bytes_) + " of the " + std::to_string(max_job_bytes_) +
                             " bytes it may hold, too few are left for this job of " + std::to_string(bytes) +
                             " bytes; is the printer taking jobs?");
  }
  held_bytes_ += bytes;
  return QueueRoom(*this, bytes);
}

void PrintJobQueue::put(PrintJob job, QueueRoom room) {
  if (room.queue_ != this || room.bytes_ != program_bytes(job)) {
    throw std::logic_error("a job must be put in the room kept for it");
  }
  // Cleared so the room's destructor gives nothing back: the bytes now count for the queued job
  // until take removes them.
  room.queue_ = nullptr;  // the room now holds the job
  {
    const std::lock_guard lock(mutex_);
    items_.push_back(std::move(job));
  }
  item_put_.notify_one();
}

void PrintJobQueue::put(QueueItem item) {
  {
    const std::lock_guard lock(mutex_);
    held_bytes_ += program_bytes(item);
    items_.push_back(std::move(item));
  }
  item_put_.notify_one();
}

void PrintJobQueue::give_back(std::size_t bytes) {
  const std::lock_guard lock(mutex_);
  held_bytes_ -= bytes;
}

QueueItem PrintJobQueue::take() {
  std::unique_lock lock(mutex_);
  item_put_.wait(lock, [this] { return !items_.empty(); });
  QueueItem item = std::move(items_.front());
  items_.pop_front();
  // The job's bytes leave held_bytes_ as it leaves the queue, making room for producers while it
  // prints.
  held_bytes_ -= program_bytes(item);
  ++taken_not_done_;
  return item;
}

void PrintJobQueue::mark_done() {
  std::lock_guard lock(mutex_);
  if (taken_not_done_ == 0) throw std::logic_error("mark_done without a taken item left to finish");
  --taken_not_done_;
}

std::size_t PrintJobQueue::drop_waiting() {
  std::lock_guard lock(mutex_);
  const std::size_t dropped = items_.size();
  for (const QueueItem& item : items_) held_bytes_ -= program_bytes(item);
  items_.clear();
  return dropped;
}

std::size_t PrintJobQueue::unfinished() const {
  std::lock_guard lock(mutex_);
  return items_.size() + taken_not_done_;
}

PrintJobQueue& print_job_queue = *new PrintJobQueue();

}  // namespace labeld::print_queue
