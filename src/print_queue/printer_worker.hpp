#pragma once
// The print worker thread: the only consumer of print_job_queue. It writes each printable
// job to the printer device and logs every other outcome; no failure ends it, only the
// stop signal does.

#include <chrono>

namespace labeld::print_queue {

// How long a stop waits for the worker unless told otherwise.
inline constexpr std::chrono::milliseconds PRINTER_STOP_TIMEOUT = std::chrono::seconds(5);

// 后台线程，负责从队列中获取打印任务并执行。
// The thread body; returns after taking the stop signal. Every job it takes is marked
// done exactly once, the stop signal never.
void printer_worker();

// 启动打印工作线程。如果线程已经运行，则不会重复启动。
// Main thread only. Returns once the new worker runs. The thread is detached, so it never
// holds up the end of the process. A failure to create the thread reaches the caller.
void start_printer_worker();

// 发送停止信号并等待打印工作线程退出。
// Main thread only. Without a live worker it does nothing at all. Otherwise it queues the
// stop signal behind waiting jobs and waits at most `timeout`; a worker still busy after
// that is let go and ends when it reaches the signal.
void stop_printer_worker(std::chrono::milliseconds timeout = PRINTER_STOP_TIMEOUT);

}  // namespace labeld::print_queue
