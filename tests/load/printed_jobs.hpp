#pragma once
// What reached the printer device, job by job. The device is a FIFO read by the test, so
// jobs arrive as one byte stream; each TSPL program announces its bitmap's size, which is
// enough to cut the stream back into whole jobs and to notice bytes that belong to none.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace labeld::testing_support {

struct PrintedJob {
  std::string size_line;        // "SIZE 40 mm,30 mm"
  std::uint64_t body_hash = 0;  // of everything before the PRINT line
  std::string copies;           // the PRINT count; the load tests use it as the job's number
  std::size_t bytes = 0;
};

// Cuts a stream of back-to-back TSPL programs into jobs. Bytes that do not start a program
// where one should start, or a program whose end does not follow its bitmap, are counted as
// stray and skipped up to the next "SIZE ".
class TsplStreamSplitter {
 public:
  void feed(std::string_view bytes);
  const std::vector<PrintedJob>& jobs() const { return jobs_; }
  std::size_t stray_bytes() const { return stray_bytes_; }
  // Bytes of a program that has begun but not ended yet.
  std::size_t pending_bytes() const { return pending_.size(); }

 private:
  enum class Step { job, need_more, stray };
  Step take_job();
  void skip_to_next_program();

  std::string pending_;
  std::vector<PrintedJob> jobs_;
  std::size_t stray_bytes_ = 0;
};

// Holds the service's printer FIFO open and splits what the worker writes into jobs, on a
// thread of its own so the worker never waits for the test.
class PrinterFifoReader {
 public:
  explicit PrinterFifoReader(const std::filesystem::path& fifo);
  ~PrinterFifoReader();
  PrinterFifoReader(const PrinterFifoReader&) = delete;
  PrinterFifoReader& operator=(const PrinterFifoReader&) = delete;

  std::vector<PrintedJob> jobs() const;
  std::size_t job_count() const;
  std::size_t stray_bytes() const;
  std::size_t pending_bytes() const;
  // Waits until `count` jobs have arrived; false on time-out.
  bool wait_for_jobs(std::size_t count, std::chrono::milliseconds timeout) const;

 private:
  void run();

  int fd_ = -1;
  std::atomic<bool> stopping_{false};
  mutable std::mutex mutex_;
  TsplStreamSplitter splitter_;
  std::thread reader_;
};

}  // namespace labeld::testing_support
