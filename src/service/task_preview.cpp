#include "service/task_preview.hpp"

#include <cerrno>
#include <stdexcept>

#include <fcntl.h>
#include <sys/stat.h>

#include "core/file_descriptor.hpp"
#include "service/file_bytes.hpp"
#include "service/file_routes.hpp"

namespace labeld::service {

std::optional<std::string> read_task_preview(const std::filesystem::path& history_folder,
                                             std::string_view page_rel_path) {
  const auto slash = page_rel_path.find('/');
  const std::string folder_name(page_rel_path.substr(0, slash));
  const std::string file_name(slash == std::string_view::npos ? std::string_view() : page_rel_path.substr(slash + 1));
  if (!is_entry_name(folder_name) || !is_entry_name(file_name)) {
    throw std::runtime_error("the first entry of pages names no file in a task folder of the history folder");
  }
  const std::string page_full_path = (history_folder / std::string(page_rel_path)).string();
  const auto reached_through_a_link = [&] { return std::runtime_error(page_full_path + " is reached through a link"); };
  // Each step is opened from the one before, never through the whole path, so a link
  // anywhere below the history folder is found and refused rather than followed.
  const auto opened = [&](int fd) {
    if (fd >= 0) return true;
    if (errno == ENOENT || errno == ENOTDIR || errno == ENAMETOOLONG) return false;
    if (errno == ELOOP) throw reached_through_a_link();
    throw std::runtime_error("cannot read " + page_full_path);
  };
  const FileDescriptor history(::open(history_folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!opened(history.get())) return std::nullopt;
  // A path descriptor names the folder without opening it, and tells a link from a folder.
  const FileDescriptor folder(::openat(history.get(), folder_name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC));
  if (!opened(folder.get())) return std::nullopt;
  struct stat folder_status {};
  if (::fstat(folder.get(), &folder_status) != 0) throw std::runtime_error("cannot read " + page_full_path);
  if (S_ISLNK(folder_status.st_mode)) throw reached_through_a_link();
  if (!S_ISDIR(folder_status.st_mode)) return std::nullopt;
  const FileDescriptor file(
      ::openat(folder.get(), file_name.c_str(), O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC));
  if (!opened(file.get())) return std::nullopt;
  return read_open_file(file.get(), page_full_path, MAX_PREVIEW_BYTES);
}

}  // namespace labeld::service
