#pragma once
// The memory limit of the control group the service runs in (systemd's MemoryMax=, a
// container's limit). Beyond it the kernel kills the service, however much memory the
// machine has, so the budgets must be drawn from it.

#include <cstdint>
#include <filesystem>
#include <optional>

namespace labeld::renderer {

// The lowest memory limit on the way from the process's own group up to the root of its
// hierarchy: `memory.max` under cgroup v2, `memory.limit_in_bytes` under v1's memory
// controller, found through `proc_self`/cgroup and `proc_self`/mountinfo. Nothing when no
// group limits memory or none can be read. `root` is put before every mount point, so a
// test can lay out a hierarchy of its own.
std::optional<std::int64_t> cgroup_memory_limit(const std::filesystem::path& proc_self = "/proc/self",
                                                const std::filesystem::path& root = "/");

}  // namespace labeld::renderer
