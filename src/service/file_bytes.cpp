#include "service/file_bytes.hpp"

#include <cerrno>
#include <cstddef>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace labeld::service {

std::string read_file_bytes(const std::filesystem::path& path) {
  const auto failure = [&] { return std::runtime_error("cannot read " + path.string()); };
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw failure();
  struct Closer {
    int fd;
    ~Closer() { ::close(fd); }
  } closer{fd};
  struct stat status {};
  if (::fstat(fd, &status) != 0) throw failure();
  // One byte more than a regular file holds, so the read that finds its end needs no room
  // of its own; anything else grows as it is read.
  constexpr std::size_t FIRST_ROOM = 4096;
  std::string bytes(S_ISREG(status.st_mode) ? static_cast<std::size_t>(status.st_size) + 1 : FIRST_ROOM, '\0');
  std::size_t filled = 0;
  for (;;) {
    if (filled == bytes.size()) bytes.resize(bytes.size() * 2);
    const ssize_t got = ::read(fd, bytes.data() + filled, bytes.size() - filled);
    if (got < 0) {
      if (errno == EINTR) continue;
      throw failure();
    }
    if (got == 0) break;
    filled += static_cast<std::size_t>(got);
  }
  bytes.resize(filled);
  return bytes;
}

}  // namespace labeld::service
