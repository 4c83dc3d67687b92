#include "service/file_bytes.hpp"

#include <sys/stat.h>

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "support/scratch_dir.hpp"

namespace labeld::service {
namespace {

namespace fs = std::filesystem;
using testing_support::ScratchDir;
using testing_support::write_file;

constexpr std::size_t ROOMY = std::size_t{1} << 20;

TEST(FileBytes, ReadsEveryByteWhateverTheSize) {
  const ScratchDir scratch;
  for (const std::size_t size :
       {std::size_t{0}, std::size_t{1}, std::size_t{4095}, std::size_t{4096}, std::size_t{300001}}) {
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>(i * 7 % 251);
    const fs::path path = scratch.path() / ("file_" + std::to_string(size));
    write_file(path, bytes);
    EXPECT_EQ(read_file_bytes(path, ROOMY), bytes) << size;
    // A file exactly as large as the cap is still whole.
    EXPECT_EQ(read_file_bytes(path, size), bytes) << size;
  }
}

// A file that reports no size, as those of /proc do, is read to its end all the same: this
// process maps far more than the first 4096 bytes' worth of libraries, and its stack last.
TEST(FileBytes, ReadsAFileOfUnknownSizeToItsEnd) {
  const std::string maps = read_file_bytes("/proc/self/maps", ROOMY);
  EXPECT_GT(maps.size(), 4096u);
  EXPECT_NE(maps.find("[stack]"), std::string::npos);
  EXPECT_EQ(maps.back(), '\n');
}

// Whatever sits at the path, the read ends at once: nothing waits for a FIFO's writer, no
// device is read, and no file is read past the cap, whether its size says so or not.
TEST(FileBytes, RefusesWhatIsNoRegularFileOrLargerThanTheCap) {
  const ScratchDir scratch;
  const fs::path fifo = scratch.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  write_file(scratch.path() / "large", std::string(101, 'x'));
  struct Case {
    fs::path path;
    std::size_t max_bytes;
    std::string failure;
  };
  const Case cases[] = {
      {scratch.path(), ROOMY, scratch.path().string() + " is not a regular file"},
      {scratch.path() / "missing", ROOMY, "cannot read " + (scratch.path() / "missing").string()},
      {fifo, ROOMY, fifo.string() + " is not a regular file"},
      {"/dev/zero", ROOMY, "/dev/zero is not a regular file"},
      {scratch.path() / "large", 100, (scratch.path() / "large").string() + " holds more than 100 bytes"},
      {"/proc/self/maps", 100, "/proc/self/maps holds more than 100 bytes"},
  };
  for (const Case& c : cases) {
    try {
      read_file_bytes(c.path, c.max_bytes);
      ADD_FAILURE() << c.path << " was read";
    } catch (const std::runtime_error& failure) {
      EXPECT_EQ(std::string(failure.what()), c.failure);
    }
  }
}

}  // namespace
}  // namespace labeld::service
