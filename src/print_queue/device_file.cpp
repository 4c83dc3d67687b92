#include "print_queue/device_file.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace labeld::print_queue {
namespace {

std::string os_error_text(int error_number, const std::string& path) {
  char buffer[256];
  std::string text = "[Errno " + std::to_string(error_number) + "] " + strerror_r(error_number, buffer, sizeof buffer);
  if (!path.empty()) text += ": '" + path + "'";
  return text;
}

// A device may interrupt a waiting open with a signal; that is no answer yet.
int open_retrying(const std::string& path, int flags, mode_t mode = 0) {
  int fd = -1;
  do {
    fd = ::open(path.c_str(), flags, mode);
  } while (fd < 0 && errno == EINTR);
  return fd;
}

int open_device(const std::string& path, DeviceFile::Mode mode) {
  const int flags = O_WRONLY | O_CREAT | O_CLOEXEC | (mode == DeviceFile::Mode::append ? O_APPEND : O_TRUNC);
  const int fd = open_retrying(path, flags, 0666);
  if (fd < 0) throw OsError(errno, path);
  return fd;
}

}  // namespace

OsError::OsError(int error_number, const std::string& path)
    : std::runtime_error(os_error_text(error_number, path)), error_number_(error_number) {}

bool path_exists(const std::string& path) {
  struct stat status {};
  return ::stat(path.c_str(), &status) == 0;
}

std::string missing_device_description(const std::string& device) {
  return "the printer device '" + device + "' does not exist; is the printer connected?";
}

void check_printer_device(const std::string& device) {
  if (!path_exists(device)) throw std::runtime_error(missing_device_description(device));
  // Without waiting, unlike the worker's open: a request must not hang on a device that
  // stalls, and the check creates nothing.
  const int fd = open_retrying(device, O_WRONLY | O_APPEND | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
  if (fd >= 0) {
    const FileDescriptor probe(fd);
    return;
  }
  const int error_number = errno;
  // A USB printer takes one writer at a time; a FIFO has no reader until its consumer
  // comes. Both are there and will take the job in its turn.
  struct stat status {};
  const bool fifo = ::stat(device.c_str(), &status) == 0 && S_ISFIFO(status.st_mode);
  if (error_number == EBUSY || (error_number == ENXIO && fifo)) return;
  throw std::runtime_error("the printer device '" + device +
                           "' cannot be opened for writing: " + OsError(error_number, device).what());
}

DeviceFile::DeviceFile(const std::string& path, Mode mode) : fd_(open_device(path, mode)) {}

void DeviceFile::write_all(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t written = ::write(fd_.get(), bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw OsError(errno);
    }
    // A device that keeps accepting nothing would otherwise hold the worker in a busy loop.
    if (written == 0) throw std::runtime_error("the printer device accepted no bytes");
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

void DeviceFile::close() {
  // Linux releases the descriptor even when close is interrupted; retrying could close
  // a descriptor another thread has just been given.
  if (fd_.release_and_close() != 0 && errno != EINTR) throw OsError(errno);
}

}  // namespace labeld::print_queue
