#include "print_queue/printer_queue.hpp"

#include <stdexcept>
#include <utility>

namespace labeld::print_queue {

void PrintJobQueue::put(QueueItem item) {
  {
    std::lock_guard lock(mutex_);
    items_.push_back(std::move(item));
  }
  item_put_.notify_one();
}

QueueItem PrintJobQueue::take() {
  std::unique_lock lock(mutex_);
  item_put_.wait(lock, [this] { return !items_.empty(); });
  QueueItem item = std::move(items_.front());
  items_.pop_front();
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
  items_.clear();
  return dropped;
}

std::size_t PrintJobQueue::unfinished() const {
  std::lock_guard lock(mutex_);
  return items_.size() + taken_not_done_;
}

PrintJobQueue& print_job_queue = *new PrintJobQueue();

namespace {

// The worker reads the path while a test may be changing it. Never destroyed, like the
// queue, since a detached worker may still read it at exit.
struct DeviceSetting {
  std::mutex mutex;
  std::string path{PRINTER_DEVICE};
};

DeviceSetting& device_setting() {
  static DeviceSetting* const instance = new DeviceSetting();
  return *instance;
}

}  // namespace

std::string printer_device() {
  DeviceSetting& setting = device_setting();
  std::lock_guard lock(setting.mutex);
  return setting.path;
}

void set_printer_device_for_tests(std::string path) {
  DeviceSetting& setting = device_setting();
  std::lock_guard lock(setting.mutex);
  setting.path = std::move(path);
}

void set_up_printer_queue(const std::filesystem::path& log_file) { log::configure(log_file); }

}  // namespace labeld::print_queue
