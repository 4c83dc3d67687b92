#pragma once
// For tests, benchmarks and fuzz targets: the Chinese font discovery (chinese_font.hpp)
// tried on other candidates than its two fixed paths. The service itself never uses it.

#include <string>
#include <vector>

namespace labeld::renderer {

// While alive, the discovery tries `candidates` in place of the two fixed paths. Clears the
// stored path on entry and on exit, so each test starts with no font found. Not nested:
// ending one returns to the fixed paths. Only for single-threaded set-up: no discovery or
// text element may run while one is made or destroyed.
class ScopedChineseFontCandidates {
 public:
  explicit ScopedChineseFontCandidates(std::vector<std::string> candidates);
  ~ScopedChineseFontCandidates();
  ScopedChineseFontCandidates(const ScopedChineseFontCandidates&) = delete;
  ScopedChineseFontCandidates& operator=(const ScopedChineseFontCandidates&) = delete;
};

}  // namespace labeld::renderer
