#pragma once
// Starting and stopping the thread that runs the print worker (printer_worker.hpp).

#include <chrono>
#include <string>
#include <string_view>

namespace labeld::print_queue {

// The Linux USB printer class device, which a started worker writes to unless told otherwise.
inline constexpr std::string_view PRINTER_DEVICE = "/dev/usb/lp0";

// How long a stop waits for the worker unless told otherwise.
inline constexpr std::chrono::milliseconds PRINTER_STOP_TIMEOUT = std::chrono::seconds(5);

// 启动打印工作线程。如果线程已经运行，则不会重复启动。
// Main thread only. Returns once the new worker runs; it writes to `device` for as long as
// it lives, and a worker already running keeps its own. The thread is detached, so it never
// holds up the end of the process. A failure to create the thread reaches the caller.
void start_printer_worker(std::string device = std::string(PRINTER_DEVICE));

// 发送停止信号并等待打印工作线程退出。
// Main thread only. Without a live worker it does nothing at all. Otherwise it queues the
// stop signal behind waiting jobs and waits at most `timeout`; a worker still busy after
// that is let go and ends when it reaches the signal.
void stop_printer_worker(std::chrono::milliseconds timeout = PRINTER_STOP_TIMEOUT);

}  // namespace labeld::print_queue
