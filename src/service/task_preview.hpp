#pragma once
// The preview that a history task's record names, read for re-print.

#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace labeld::service {

// A preview holds the label's dots at one bit each: the largest label the service prints
// (80 million dots) makes a PNG of about 10 MB.
inline constexpr std::size_t MAX_PREVIEW_BYTES = std::size_t{64} << 20;

// The bytes of the preview that `page_rel_path`, the first entry of a record's `pages`,
// names relative to `history_folder`. The service stores "<task folder>/<file name>", and
// only that form is read: a regular file in a folder directly inside the history folder,
// neither of them a link, so that no record reaches a file outside it. Returns nothing
// when no such file exists. Throws std::runtime_error for a path of any other form, a
// link, a folder, a FIFO or a device, or a file larger than MAX_PREVIEW_BYTES.
std::optional<std::string> read_task_preview(const std::filesystem::path& history_folder,
                                             std::string_view page_rel_path);

}  // namespace labeld::service
