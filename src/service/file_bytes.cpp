#include "service/file_bytes.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_descriptor.hpp"
#include "core/text_form.hpp"

namespace labeld::service {

std::string read_open_file(int fd, const std::string& shown_path, std::size_t max_bytes) {
  const auto failure = [&] { return std::runtime_error("cannot read " + shown_path); };
  const auto too_large = [&] {
    return std::runtime_error(shown_path + " holds more than " + integer_text(max_bytes) + " bytes");
  };
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw failure();
  if (!S_ISREG(status.st_mode)) throw std::runtime_error(shown_path + " is not a regular file");
  const auto size = static_cast<std::size_t>(status.st_size);
  if (size > max_bytes) throw too_large();
  // One byte more than the file holds, so the read that finds its end needs no room of its
  // own; a file that reports no size (those of /proc) grows the text as it is read.
  constexpr std::size_t FIRST_ROOM = 4096;
  std::string bytes(size > 0 ? size + 1 : FIRST_ROOM, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) {
      // A file growing while it is read stops at the cap all the same.
      if (filled > max_bytes) throw too_large();
      bytes.resize(std::min(bytes.size() * 2, max_bytes + 1));
    }
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw failure();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  if (filled > max_bytes) throw too_large();
  bytes.resize(filled);
  return bytes;
}

std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes) {
  // Non-blocking, so that opening a FIFO does not wait for a writer that never comes; the
  // flag means nothing for the regular files that are then read.
  const FileDescriptor file(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY));
  if (file.get() < 0) throw std::runtime_error("cannot read " + path.string());
  return read_open_file(file.get(), path.string(), max_bytes);
}

}  // namespace labeld::service
