#include "service/file_bytes.hpp"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

TEST(FileBytes, ReadsEveryByteWhateverTheSize) {
  const ScratchDir scratch;
  for (const std::size_t size : {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096},
                                 std::size_t{300001}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const fs::path path = scratch.path() / ("file_" + std::to_string(size));
    write_file(path, bytes);
    EXPECT_EQ(read_file_bytes(path), bytes) << size;
  }
}

// A file that reports no size, as those of /proc do, is read to its end all the same: this
// process maps far more than the first 4096 bytes' worth of libraries, and its stack last.
TEST(FileBytes, ReadsAFileOfUnknownSizeToItsEnd) {
  const std::string maps = read_file_bytes("/proc/self/maps");
  EXPECT_GT(maps.size(), 4096u);
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_EQ(maps.back(), '\n');
}

TEST(FileBytes, AFolderOrAMissingFileCannotBeRead) {
  const ScratchDir scratch;
  for (const fs::path& path : {scratch.path(), scratch.path() / "missing"}) {
    try {
      read_file_bytes(path);
      ADD_FAILURE() << path << " was read";
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), "cannot read " + path.string());
    }
  }
}

}  // namespace
}  // namespace labeld::service
