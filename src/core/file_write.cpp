/*
 * Writes files so that readers see either the old bytes or all of the new ones.
 * write_synced_partial writes the bytes under the path's partial name, syncs the file and closes
 * it. move_partial_into_place then renames that file over the path, and replace_file runs both
 * steps in that order. Each step removes the temporary file when it fails and throws a
 * std::system_error built from errno.
 */
#include "core/file_write.hpp"

#include <cerrno>
#include <cstdio>

#include <fcntl.h>
#include <unistd.h>

namespace labeld {
namespace {

void write_all(int fd, std::string_view bytes, const std::string& path) {
  while (!bytes.empty()) {
    // write may take fewer bytes than asked. The loop drops what was written and retries the rest,
    // and a call interrupted by a signal (EINTR) is simply repeated.
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      throw errno_failure("cannot write", path);
    }
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
}

}  // namespace

std::string partial_name(const std::string& path) { return path + PARTIAL_SUFFIX; }

std::system_error errno_failure(const std::string& what, const std::string& path) {
  return std::system_error(errno, std::generic_category(), what + " " + path);
}

void write_and_close(FileDescriptor& file, std::string_view bytes, const std::string& path, bool sync) {
  write_all(file.get(), bytes, path);
  if (sync && ::fsync(file.get()) != 0) throw errno_failure("cannot sync", path);
  // release_and_close sets the descriptor to -1, so the FileDescriptor destructor will not close
  // it a second time, even when this throws.
  if (file.release_and_close() != 0) throw errno_failure("cannot close", path);
}

// The temporary name is private to its folder's writer: a task folder belongs to the
// request that created it, and later files of a task are written by the one print worker.
void write_synced_partial(const std::string& path, std::string_view bytes) {
  const std::string temporary = partial_name(path);
  // O_TRUNC empties a partial file left by an earlier attempt, and O_CLOEXEC keeps the descriptor
  // out of child processes.
  FileDescriptor file(::open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
  if (file.get() < 0) throw errno_failure("cannot create", temporary);
  try {
    write_and_close(file, bytes, temporary, true);
  } catch (...) {
    ::unlink(temporary.c_str());
    throw;
  }
}

void move_partial_into_place(const std::string& path) {
  const std::string temporary = partial_name(path);
  if (::rename(temporary.c_str(), path.c_str()) != 0) {
    // The failure is built before unlink runs, because unlink may change errno.
    const std::system_error failure = errno_failure("cannot rename into place", path);
    ::unlink(temporary.c_str());
    throw failure;
  }
}

void replace_file(const std::string& path, std::string_view bytes) {
  write_synced_partial(path, bytes);
  move_partial_into_place(path);
}

}  // namespace labeld
