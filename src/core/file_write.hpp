#pragma once
// Writing files that readers may open at any moment: under a temporary name beside their
// path, synced, then renamed over it, so the path either does not exist, holds its former
// bytes or holds all of the new ones.

#include <string>
#include <string_view>
#include <system_error>

#include "core/file_descriptor.hpp"

namespace labeld {

// What a temporary file's name ends with; start-up removes those a cut-short write left.
inline constexpr const char* PARTIAL_SUFFIX = ".partial";
std::string partial_name(const std::string& path);

// A std::system_error of the current errno: "{what} {path}: {the system's text}".
std::system_error errno_failure(const std::string& what, const std::string& path);

// Writes every byte to `file`, syncs it when asked, and closes it; throws errno_failure.
void write_and_close(FileDescriptor& file, std::string_view bytes, const std::string& path, bool sync);

// Writes `bytes` to the temporary file of `path` and syncs it; removes it on failure.
void write_synced_partial(const std::string& path, std::string_view bytes);

// Renames the temporary file of `path` over `path`; removes it on failure.
void move_partial_into_place(const std::string& path);

// Both steps: `path` holds `bytes` in full once this returns. Failures throw.
void replace_file(const std::string& path, std::string_view bytes);

}  // namespace labeld
