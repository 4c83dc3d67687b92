#pragma once
// The print worker thread: the only consumer of print_job_queue. It writes each printable
// job to the printer device and logs every other outcome; no failure ends it, only the
// stop signal does. worker_thread.hpp starts and stops it.

#include <string>

namespace labeld::print_queue {

// 后台线程，负责从队列中获取打印任务并执行。
// The thread body; writes the jobs to `device` and returns after taking the stop signal.
// Every job it takes is marked done exactly once, the stop signal never.
void printer_worker(const std::string& device);

}  // namespace labeld::print_queue
