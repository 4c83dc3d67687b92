#include "print_queue/worker_thread.hpp"

#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <utility>

#include "log/log.hpp"
#include "print_queue/printer_queue.hpp"
#include "print_queue/printer_worker.hpp"

namespace labeld::print_queue {
namespace {

// The last started worker, seen through the future its body fulfils on return; a detached
// std::thread cannot be joined with a time-out or asked whether it still runs.
// Main thread only.
std::optional<std::future<void>> printer_thread;

bool alive(const std::optional<std::future<void>>& thread) {
  return thread && thread->wait_for(std::chrono::seconds(0)) == std::future_status::timeout;
}

}  // namespace

void start_printer_worker(std::string device) {
  if (alive(printer_thread)) {
    log::info("打印工作线程已在运行中。");
    return;
  }
  log::info("正在启动打印工作线程...");
  std::promise<void> started;
  std::promise<void> ended;
  std::future<void> running = started.get_future();
  // Stored before the start: should the thread never come up, its promise is dropped
  // unfulfilled, the future turns ready and the slot counts as not alive.
  printer_thread = ended.get_future();
  std::thread([started = std::move(started), ended = std::move(ended), device = std::move(device)]() mutable {
    started.set_value();
    printer_worker(device);
    ended.set_value();
  }).detach();
  running.wait();
  log::info("打印工作线程已启动。");
}

void stop_printer_worker(std::chrono::milliseconds timeout) {
  if (!alive(printer_thread)) return;
  log::info("发送停止信号到打印工作线程...");
  print_job_queue.put(std::nullopt);
  if (printer_thread->wait_for(timeout) == std::future_status::timeout) {
    log::warning("打印工作线程在超时时间内未能停止。");
  } else {
    log::info("打印工作线程已停止。");
  }
  printer_thread.reset();
}

}  // namespace labeld::print_queue
