#pragma once
// A private folder under the test temp directory (TEST_TMPDIR, or /tmp), removed with
// everything in it.

#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <string>
#include <string_view>
#include <system_error>

#include <gtest/gtest.h>

namespace labeld::testing_support {

class ScratchDir {
 public:
  // The folder's name is `prefix` and six random characters.
  explicit ScratchDir(std::string_view prefix = "labeld-test-") {
    std::string pattern = ::testing::TempDir() + std::string(prefix) + "XXXXXX";
    if (::mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

inline std::string read_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Whether all of `bytes` reached the file: a kernel file (a cgroup's limit) may refuse them.
inline bool write_file(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary);
  out << bytes;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace labeld::testing_support
