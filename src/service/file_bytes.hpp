#pragma once
// Reading a whole file, as history records and previews are read on every request.

#include <filesystem>
#include <string>

namespace labeld::service {

// Every byte of the file at `path`, read straight into the text that is returned.
// Throws std::runtime_error "cannot read {path}" when it cannot be opened or read (a
// folder, say).
std::string read_file_bytes(const std::filesystem::path& path);

}  // namespace labeld::service
