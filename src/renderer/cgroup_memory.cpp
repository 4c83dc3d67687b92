#include "renderer/cgroup_memory.hpp"

#include <algorithm>
#include <charconv>
#include <fstream>
#include <sstream>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

namespace labeld::renderer {
namespace {

namespace fs = std::filesystem;

std::vector<std::string> lines_of(const fs::path& file) {
  std::ifstream in(file);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string_view> split(std::string_view text, char separator) {
  std::vector<std::string_view> parts;
  for (std::size_t start = 0;;) {
    const std::size_t end = text.find(separator, start);
    parts.push_back(text.substr(start, end - start));
    if (end == std::string_view::npos) return parts;
    start = end + 1;
  }
}

bool lists(std::string_view comma_list, std::string_view item) {
  const std::vector<std::string_view> items = split(comma_list, ',');
  return std::find(items.begin(), items.end(), item) != items.end();
}

// One hierarchy as this process sees it: where the group lies in the hierarchy, and
// where (and from which of its folders) the hierarchy is mounted.
struct Hierarchy {
  std::string group;
  std::string mount_root;
  fs::path mount_point;
};

// The hierarchy's line of /proc/self/cgroup ("id:controllers:path"): v2's has id 0 and no
// controllers, v1's memory controller lists "memory".
std::optional<std::string> group_of(const fs::path& proc_self, bool v2) {
  for (const std::string& line : lines_of(proc_self / "cgroup")) {
    const std::vector<std::string_view> fields = split(line, ':');
    if (fields.size() < 3) continue;
    const bool wanted = v2 ? fields[0] == "0" && fields[1].empty() : lists(fields[1], "memory");
    // The path may itself hold colons.
    if (wanted) return std::string(line.substr(fields[0].size() + fields[1].size() + 2));
  }
  return std::nullopt;
}

// A mountinfo line: id, parent, device, root, mount point, options, optional fields, "-",
// file system type, source, super options.
std::optional<Hierarchy> mount_of(const fs::path& proc_self, bool v2, std::string group) {
  for (const std::string& line : lines_of(proc_self / "mountinfo")) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    const auto dash = std::find(fields.begin(), fields.end(), "-");
    if (fields.size() < 5 || dash == fields.end() || fields.end() - dash < 4) continue;
    const std::string& type = dash[1];
    const bool wanted = v2 ? type == "cgroup2" : type == "cgroup" && lists(dash[3], "memory");
    if (wanted) return Hierarchy{std::move(group), fields[3], fields[4]};
  }
  return std::nullopt;
}

std::optional<std::int64_t> limit_in(const fs::path& file) {
  std::ifstream in(file);
  std::string text;
  if (!(in >> text)) return std::nullopt;
  std::int64_t bytes = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), bytes);
  // "max" (v2), or a figure too large to be a limit, limits nothing.
  if (error != std::errc() || end != text.data() + text.size() || bytes <= 0) return std::nullopt;
  return bytes;
}

std::optional<std::int64_t> lowest_limit(const Hierarchy& hierarchy, const fs::path& root, const char* file_name) {
  // The group's path relative to the folder of the hierarchy that is mounted; a group
  // outside it (another namespace's view) is read at the mount point itself.
  std::string_view relative = hierarchy.group;
  std::string_view mount_root = hierarchy.mount_root;
  if (mount_root == "/") mount_root = {};
  relative = relative.starts_with(mount_root) ? relative.substr(mount_root.size()) : "";
  const fs::path top = root / hierarchy.mount_point.relative_path();
  fs::path folder = top / fs::path(relative).relative_path();
  std::optional<std::int64_t> lowest;
  for (;;) {
    const std::optional<std::int64_t> limit = limit_in(folder / file_name);
    if (limit && (!lowest || *limit < *lowest)) lowest = limit;
    if (folder == top || !folder.has_relative_path() || folder.parent_path() == folder) return lowest;
    folder = folder.parent_path();
  }
}

std::optional<std::int64_t> limit_of(const fs::path& proc_self, const fs::path& root, bool v2) {
  std::optional<std::string> group = group_of(proc_self, v2);
  if (!group) return std::nullopt;
  const std::optional<Hierarchy> hierarchy = mount_of(proc_self, v2, std::move(*group));
  if (!hierarchy) return std::nullopt;
  return lowest_limit(*hierarchy, root, v2 ? "memory.max" : "memory.limit_in_bytes");
}

}  // namespace

std::optional<std::int64_t> cgroup_memory_limit(const fs::path& proc_self, const fs::path& root) {
  const std::optional<std::int64_t> v2 = limit_of(proc_self, root, true);
  const std::optional<std::int64_t> v1 = limit_of(proc_self, root, false);
  if (v2 && v1) return std::min(*v2, *v1);
  return v2 ? v2 : v1;
}

}  // namespace labeld::renderer
