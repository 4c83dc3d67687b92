/*
 * Splits the bytes written to the printer FIFO into TSPL jobs and records each one. A thread polls
 * the FIFO and feeds what it reads to TsplStreamSplitter under a mutex. feed keeps the unconsumed
 * tail and takes jobs until more bytes are needed, skipping what is no job to the next "SIZE " and
 * counting it as stray. The accessors take the same mutex.
 */
#include "load/printed_jobs.hpp"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <stdexcept>

namespace labeld::testing_support {
namespace {

constexpr std::string_view PROGRAM_START = "SIZE ";
constexpr std::string_view BITMAP_COMMAND = "BITMAP 0,0,";
// The header lines ahead of the bitmap are a few hundred bytes; far more without a BITMAP
// command means the stream is not a program.
constexpr std::size_t MAX_HEADER_BYTES = 4096;
constexpr std::size_t MAX_PRINT_LINE_BYTES = 32;

std::uint64_t fnv1a(std::string_view bytes) {
  std::uint64_t hash = 14695981039346656037ull;
  for (const char c : bytes) {
    hash ^= static_cast<unsigned char>(c);
    hash *= 1099511628211ull;
  }
  return hash;
}

// Reads "<digits>," at `at`, moving `at` past the comma.
bool read_number(std::string_view text, std::size_t& at, std::size_t& value) {
  const auto [end, error] = std::from_chars(text.data() + at, text.data() + text.size(), value);
  // Missing digits, digits that run to the end of the text, or no comma after them all fail; the
  // end case lets a number still arriving wait.
  if (error != std::errc() || end == text.data() + text.size() || *end != ',') return false;
  at = static_cast<std::size_t>(end - text.data()) + 1;
  return true;
}

}  // namespace

void TsplStreamSplitter::feed(std::string_view bytes) {
  pending_.append(bytes);
  for (;;) {
    const Step step = take_job();
    if (step == Step::need_more) return;
    if (step == Step::stray) skip_to_next_program();
  }
}

void TsplStreamSplitter::skip_to_next_program() {
  // Searching from 1 passes the "SIZE " the stray bytes may start with, so each call drops at
  // least one byte; with no later start, all pending bytes count as stray.
  const auto next = pending_.find(PROGRAM_START, 1);
  const std::size_t skipped = next == std::string::npos ? pending_.size() : next;
  stray_bytes_ += skipped;
  pending_.erase(0, skipped);
}

TsplStreamSplitter::Step TsplStreamSplitter::take_job() {
  const std::string_view stream = pending_;
  if (stream.empty()) return Step::need_more;
  // A short stream is checked only against as much of "SIZE " as it holds: "SI" waits for more,
  // "SX" is stray.
  if (!stream.starts_with(PROGRAM_START.substr(0, std::min(stream.size(), PROGRAM_START.size())))) return Step::stray;

  const auto bitmap = stream.find(BITMAP_COMMAND);
  if (bitmap == std::string_view::npos) return stream.size() > MAX_HEADER_BYTES ? Step::stray : Step::need_more;
  std::size_t at = bitmap + BITMAP_COMMAND.size();
  std::size_t row_bytes = 0;
  std::size_t rows = 0;
  std::size_t mode = 0;
  if (!read_number(stream, at, row_bytes) || !read_number(stream, at, rows) || !read_number(stream, at, mode)) {
    return stream.size() - bitmap > MAX_HEADER_BYTES ? Step::stray : Step::need_more;
  }
  // With row_bytes 50 and rows 240, the bitmap ends 12000 bytes after the comma that follows mode.
  const std::size_t bitmap_end = at + row_bytes * rows;
  if (stream.size() < bitmap_end) return Step::need_more;

  // A print ends its bitmap with a line end before PRINT; a re-print goes straight on.
  if (stream.size() < bitmap_end + 2) return Step::need_more;
  std::size_t print_at = bitmap_end;
  // A CR is taken as a CRLF; the check below makes the job stray if the two skipped bytes are not
  // both line-end bytes.
  if (stream[print_at] == '\r') print_at += 2;
  const auto line_end = stream.find("\r\n", print_at);
  if (line_end == std::string_view::npos) {
    return stream.size() - print_at > MAX_PRINT_LINE_BYTES ? Step::stray : Step::need_more;
  }
  const std::string_view print_line = stream.substr(print_at, line_end - print_at);
  if (!print_line.starts_with("PRINT ") ||
      stream.substr(bitmap_end, print_at - bitmap_end).find_first_not_of("\r\n") != std::string_view::npos) {
    return Step::stray;
  }

  PrintedJob job;
  job.size_line = std::string(stream.substr(0, stream.find("\r\n")));
  // The hash covers the header, the bitmap and any line end after it, but not the PRINT line,
  // whose copy count is kept apart.
  job.body_hash = fnv1a(stream.substr(0, print_at));
  job.copies = std::string(print_line.substr(6));
  job.bytes = line_end + 2;
  jobs_.push_back(std::move(job));
  pending_.erase(0, line_end + 2);
  return Step::job;
}

PrinterFifoReader::PrinterFifoReader(const std::filesystem::path& fifo) {
  // Read and write: the reader then never sees an end of file between two jobs, and the
  // worker's open never waits for it.
  fd_ = ::open(fifo.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC);
  if (fd_ < 0) throw std::runtime_error("cannot open the printer FIFO " + fifo.string());
  // The thread starts only once the descriptor is open; a failed open throws before any thread
  // exists.
  reader_ = std::thread([this] { run(); });
}

PrinterFifoReader::~PrinterFifoReader() {
  stopping_ = true;
  // The 50 ms poll time-out bounds the wait for run to see stopping_; the descriptor is closed
  // only after the thread has ended.
  reader_.join();
  ::close(fd_);
}

void PrinterFifoReader::run() {
  std::string buffer(1 << 20, '\0');
  while (!stopping_) {
    pollfd watch{fd_, POLLIN, 0};
    // Time-outs and empty or failed reads just loop again, so stopping_ is read again after each
    // wait.
    if (::poll(&watch, 1, 50) <= 0) continue;
    const ssize_t n = ::read(fd_, buffer.data(), buffer.size());
    if (n <= 0) continue;
    const std::lock_guard lock(mutex_);
    splitter_.feed(std::string_view(buffer.data(), static_cast<std::size_t>(n)));
  }
}

std::vector<PrintedJob> PrinterFifoReader::jobs() const {
  const std::lock_guard lock(mutex_);
  return splitter_.jobs();
}

std::size_t PrinterFifoReader::job_count() const {
  const std::lock_guard lock(mutex_);
  return splitter_.jobs().size();
}

std::size_t PrinterFifoReader::stray_bytes() const {
  const std::lock_guard lock(mutex_);
  return splitter_.stray_bytes();
}

std::size_t PrinterFifoReader::pending_bytes() const {
  const std::lock_guard lock(mutex_);
  return splitter_.pending_bytes();
}

bool PrinterFifoReader::wait_for_jobs(std::size_t count, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  // A count already reached gives true even with a zero time-out; otherwise it checks every 20 ms
  // until the deadline.
  while (job_count() < count) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return true;
}

}  // namespace labeld::testing_support
