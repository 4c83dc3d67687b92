/*
 * Creates, reads and removes a memory control group of this test process's own. make uses cgroup
 * v1 when its memory controller folder is there; otherwise it uses the first cgroup2 mount in
 * mountinfo that offers the memory controller. It writes the limit and returns an object whose
 * destructor removes the group folder. oom_kills reads the kill count from the file that matches
 * the version.
 */
#include "load/memory_cgroup.hpp"

#include <unistd.h>

#include <chrono>
#include <fstream>
#include <optional>
#include <sstream>
#include <system_error>
#include <thread>
#include <vector>

#include "support/scratch_dir.hpp"

namespace labeld::testing_support {
namespace {

namespace fs = std::filesystem;

// Where a cgroup2 hierarchy is mounted, from mountinfo.
std::optional<fs::path> v2_mount() {
  std::ifstream mounts("/proc/self/mountinfo");
  for (std::string line; std::getline(mounts, line);) {
    std::istringstream words(line);
    std::vector<std::string> fields;
    for (std::string word; words >> word;) fields.push_back(word);
    // Field 4 is the mount point; optional fields run from index 6 up to the "-" separator, which
    // is followed by the filesystem type.
    for (std::size_t i = 5; i + 1 < fields.size(); ++i) {
      if (fields[i] == "-" && fields[i + 1] == "cgroup2") return fs::path(fields[4]);
    }
  }
  return std::nullopt;
}

// The process id keeps the groups of test processes that run at once apart.
std::string group_name() { return "labeld_test_" + std::to_string(::getpid()); }

// The value of `key` in a flat keyed file ("oom_kill 3").
long keyed_value(const fs::path& file, const std::string& key) {
  std::istringstream text(read_file(file));
  std::string name;
  long value = 0;
  // A value that does not parse ends the loop, so a missing key gives 0.
  while (text >> name >> value) {
    if (name == key) return value;
  }
  return 0;
}

}  // namespace

std::unique_ptr<MemoryCgroup> MemoryCgroup::make(std::int64_t limit_bytes, std::string& why) {
  if (::geteuid() != 0) {
    why = "making a memory control group needs root";
    return nullptr;
  }
  std::error_code error;
  const fs::path v1 = "/sys/fs/cgroup/memory";
  if (fs::exists(v1 / "memory.limit_in_bytes", error)) {
    const fs::path folder = v1 / group_name();
    fs::create_directory(folder, error);
    // The object owns the folder before the limit is written, so a nullptr return below destroys
    // it and its destructor removes the folder again.
    std::unique_ptr<MemoryCgroup> group(new MemoryCgroup(folder, false));
    if (!write_file(folder / "memory.limit_in_bytes", std::to_string(limit_bytes))) {
      why = "cannot set " + (folder / "memory.limit_in_bytes").string();
      return nullptr;
    }
    // Where swap is counted apart, the group must not swap its way past the limit.
    if (fs::exists(folder / "memory.memsw.limit_in_bytes", error)) {
      write_file(folder / "memory.memsw.limit_in_bytes", std::to_string(limit_bytes));
    }
    return group;
  }
  const std::optional<fs::path> v2 = v2_mount();
  if (!v2 || read_file(*v2 / "cgroup.controllers").find("memory") == std::string::npos) {
    why = "neither a cgroup v1 memory controller nor a cgroup v2 hierarchy with one is mounted";
    return nullptr;
  }
  // Child groups get memory.max only once their parent's subtree enables the memory controller.
  write_file(*v2 / "cgroup.subtree_control", "+memory");
  const fs::path folder = *v2 / group_name();
  fs::create_directory(folder, error);
  std::unique_ptr<MemoryCgroup> group(new MemoryCgroup(folder, true));
  if (!write_file(folder / "memory.max", std::to_string(limit_bytes))) {
    why = "cannot set " + (folder / "memory.max").string();
    return nullptr;
  }
  write_file(folder / "memory.swap.max", "0");
  return group;
}

MemoryCgroup::~MemoryCgroup() {
  // The group can go once its last process has left; an ended process leaves a moment later.
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::error_code error;
    // Returns once the folder is removed or already gone; after 100 tries 50 ms apart, some 5 s,
    // it leaves the folder in place without a word.
    if (fs::remove(folder_, error) || !fs::exists(folder_, error)) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

long MemoryCgroup::oom_kills() const {
  return v2_ ? keyed_value(folder_ / "memory.events", "oom_kill")
             : keyed_value(folder_ / "memory.oom_control", "oom_kill");
}

}  // namespace labeld::testing_support
