#pragma once
// A memory control group of the test's own, as a service manager gives the service one
// (MemoryMax=): cgroup v1's memory controller where it is mounted, else a v2 hierarchy
// that offers the memory controller. Removed again when the test ends.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

namespace labeld::testing_support {

class MemoryCgroup {
 public:
  // A group limited to `limit_bytes` (swap included, where the kernel counts it apart), or
  // nothing, with why not in `why` (not root, no memory controller).
  static std::unique_ptr<MemoryCgroup> make(std::int64_t limit_bytes, std::string& why);
  ~MemoryCgroup();
  MemoryCgroup(const MemoryCgroup&) = delete;
  MemoryCgroup& operator=(const MemoryCgroup&) = delete;

  // The file a process writes itself into to join the group.
  std::filesystem::path procs() const { return folder_ / "cgroup.procs"; }
  // How often the kernel killed a process of the group for want of memory, as far as the
  // group tells (v1 before 4.13 does not: 0).
  long oom_kills() const;

 private:
  MemoryCgroup(std::filesystem::path folder, bool v2) : folder_(std::move(folder)), v2_(v2) {}

  std::filesystem::path folder_;
  bool v2_;
};

}  // namespace labeld::testing_support
