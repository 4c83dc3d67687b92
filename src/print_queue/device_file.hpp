#pragma once
// The printer device as the worker uses it: opened for one job step, written in full,
// closed. Failures carry the operating system's error number and text.

#include <stdexcept>
#include <string>
#include <string_view>

#include "core/file_descriptor.hpp"

namespace labeld::print_queue {

// "[Errno 13] Permission denied: '/dev/usb/lp0'" for a failed open,
// "[Errno 28] No space left on device" for a failed write or close.
class OsError : public std::runtime_error {
 public:
  OsError(int error_number, const std::string& path = {});
  int error_number() const { return error_number_; }

 private:
  int error_number_;
};

// A status query that follows symbolic links; any failure counts as absent.
bool path_exists(const std::string& path);

// "the printer device '{device}' does not exist; is the printer connected?"
std::string missing_device_description(const std::string& device);

// Throws std::runtime_error naming `device` and what is wrong when a job could not be
// written to it now: it does not exist, or it cannot be opened for writing (tried by
// opening it for appending, without waiting, and closing it again without writing a byte;
// nothing is created). A device busy with another job, or a FIFO whose reader has not come
// yet, counts as usable: the worker's own check comes when the job's turn does.
void check_printer_device(const std::string& device);

class DeviceFile {
 public:
  // append: write only, appending, created when missing (a probe that writes nothing).
  // truncate: write only, truncating, created when missing. Both with mode 0666 less umask.
  enum class Mode { append, truncate };

  // Throws OsError. Closed quietly at the end of its scope when close() was not reached.
  DeviceFile(const std::string& path, Mode mode);

  // Hands over every byte, continuing after short writes and interruptions.
  void write_all(std::string_view bytes);
  void close();

 private:
  FileDescriptor fd_;
};

}  // namespace labeld::print_queue
