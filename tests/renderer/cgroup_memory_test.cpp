/*
 * Tests the memory limit lookup against a fake copy of a process's control-group files, built
 * fresh under a temporary folder for each test. `SetUp` makes the folder, `write` lays down any
 * file in it, and `limit` runs `cgroup_memory_limit` with that folder as both the proc view and
 * the filesystem root. The cases cover the lowest v1 limit along the group's path, v2 `memory.max`
 * where "max" means no limit, a group mounted at its own root, and how missing or unreadable
 * pieces give no limit.
 */
#include "renderer/cgroup_memory.hpp"

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <unistd.h>

namespace labeld::renderer {
namespace {

namespace fs = std::filesystem;

// A process's view of its control groups, laid out under a folder of the test's own:
// proc/cgroup and proc/mountinfo as the kernel writes them, and the limit files below.
class CgroupTree : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and test name keep parallel runs and separate tests apart, and the removal
    // clears anything an earlier aborted run left behind.
    root_ = fs::temp_directory_path() / ("cgroup_tree_" + std::to_string(::getpid()) + "_" +
                                         ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    fs::create_directories(root_ / "proc");
  }
  void TearDown() override { fs::remove_all(root_); }

  // Parent folders are created on demand and the file is truncated, so a test can rewrite a limit
  // midway and call `limit` again.
  void write(const fs::path& relative, const std::string& text) {
    fs::create_directories((root_ / relative).parent_path());
    std::ofstream(root_ / relative) << text;
  }
  // The limit files sit at each mount point's path below `root_`, so mount points read from
  // mountinfo resolve under the test folder.
  std::optional<std::int64_t> limit() { return cgroup_memory_limit(root_ / "proc", root_); }

  fs::path root_;
};

// Only the third mount carries the memory controller in its options, so the lookup must pick it
// over the cpu mount.
constexpr const char* V1_MOUNTS =
    "32 23 0:29 / /sys/fs/cgroup rw,relatime - tmpfs tmpfs rw,mode=755\n"
    "33 32 0:30 / /sys/fs/cgroup/cpu rw,relatime - cgroup cgroup rw,cpu\n"
    "36 32 0:33 / /sys/fs/cgroup/memory rw,relatime - cgroup cgroup rw,memory\n";
constexpr const char* V2_MOUNTS = "30 23 0:26 / /sys/fs/cgroup rw,nosuid - cgroup2 cgroup2 rw,nsdelegate\n";

TEST_F(CgroupTree, TheLowestLimitOnTheWayUpTheV1MemoryHierarchyHolds) {
  write("proc/cgroup", "4:memory:/system.slice/labeld.service\n1:cpu:/\n0::/\n");
  write("proc/mountinfo", V1_MOUNTS);
  write("sys/fs/cgroup/memory/system.slice/labeld.service/memory.limit_in_bytes", "402653184\n");
  write("sys/fs/cgroup/memory/system.slice/memory.limit_in_bytes", "9223372036854771712\n");
  write("sys/fs/cgroup/memory/memory.limit_in_bytes", "9223372036854771712\n");
  EXPECT_EQ(limit(), 402653184);
  // A parent's lower limit holds for its children too.
  write("sys/fs/cgroup/memory/system.slice/memory.limit_in_bytes", "268435456\n");
  // The child still allows more, yet the lower parent value is returned: the result is the minimum
  // over every level up the path.
  EXPECT_EQ(limit(), 268435456);
}

TEST_F(CgroupTree, V2ReadsMemoryMaxWhereMaxLimitsNothing) {
  write("proc/cgroup", "0::/system.slice/labeld.service\n");
  write("proc/mountinfo", V2_MOUNTS);
  write("sys/fs/cgroup/system.slice/labeld.service/memory.max", "max\n");
  write("sys/fs/cgroup/system.slice/memory.max", "max\n");
  // Every level holds "max", so nothing limits and the result is empty rather than a number.
  EXPECT_EQ(limit(), std::nullopt);
  write("sys/fs/cgroup/system.slice/labeld.service/memory.max", "402653184\n");
  EXPECT_EQ(limit(), 402653184);
}

// A container sees its own group as the root of a hierarchy mounted from that group.
TEST_F(CgroupTree, AContainersGroupIsReadAtItsMountPoint) {
  write("proc/cgroup", "0::/\n");
  // The mount's root field names a nested group and the process sits at "/", so the limit comes
  // from the mount point itself.
  write("proc/mountinfo", "30 23 0:26 /docker/abc /sys/fs/cgroup ro - cgroup2 cgroup2 rw\n");
  write("sys/fs/cgroup/memory.max", "536870912\n");
  EXPECT_EQ(limit(), 536870912);
}

TEST_F(CgroupTree, NoGroupNoMountOrNoFileLimitsNothing) {
  EXPECT_EQ(limit(), std::nullopt);
  write("proc/cgroup", "4:memory:/a\n");
  EXPECT_EQ(limit(), std::nullopt);
  write("proc/mountinfo", V1_MOUNTS);
  EXPECT_EQ(limit(), std::nullopt);
  // A value that does not parse yields no limit instead of failing.
  write("sys/fs/cgroup/memory/a/memory.limit_in_bytes", "garbage\n");
  EXPECT_EQ(limit(), std::nullopt);
}

}  // namespace
}  // namespace labeld::renderer
