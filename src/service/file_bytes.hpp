#pragma once
// Reading whole files of the history folder, as records and previews are read on every
// request. Anyone who can write to that folder decides what these paths are, so only
// regular files are read, and only up to a size the caller names.

#include <cstddef>
#include <filesystem>
#include <string>

namespace labeld::service {

// Every byte of the regular file at `path` (links followed), read straight into the text
// that is returned. Throws std::runtime_error when it cannot be opened or read, when it
// is no regular file (a folder, a FIFO, a device: opening never waits for a writer), or
// when it holds more than `max_bytes`.
std::string read_file_bytes(const std::filesystem::path& path, std::size_t max_bytes);

// The same for a file already open as `fd`, opened without waiting (O_NONBLOCK); `shown_path`
// names it in failures.
std::string read_open_file(int fd, const std::string& shown_path, std::size_t max_bytes);

}  // namespace labeld::service
