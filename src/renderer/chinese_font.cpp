#include "renderer/chinese_font.hpp"

#include <sys/stat.h>

#include <atomic>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "log/log.hpp"
#include "raster/font_face.hpp"
#include "renderer/chinese_font_candidates.hpp"

namespace labeld::renderer {

namespace {

// Never freed while the process runs: readers on other request threads may hold it at any
// time. The service stores it once; only the candidates of tests clear it again.
std::atomic<const std::string*> stored_path{nullptr};

std::mutex candidates_lock;
std::optional<std::vector<std::string>> candidates_for_tests;  // guarded by candidates_lock

std::vector<std::string> font_candidates() {
  const std::lock_guard hold(candidates_lock);
  if (candidates_for_tests) return *candidates_for_tests;
  return {std::string(CHINESE_FONT_TTC), std::string(CHINESE_FONT_TTF)};
}

void store_path(const std::string& path) {
  auto* fresh = new std::string(path);
  const std::string* expected = nullptr;
  // A concurrent discovery may have stored the same path first; keep the one stored.
  if (!stored_path.compare_exchange_strong(expected, fresh, std::memory_order_acq_rel)) delete fresh;
}

// The path cleared is kept, not freed, for any reader that still holds it.
void forget_path() {
  static auto* const cleared = new std::vector<std::unique_ptr<const std::string>>();
  const std::lock_guard hold(candidates_lock);
  cleared->emplace_back(stored_path.exchange(nullptr, std::memory_order_acq_rel));
}

// A dangling link or a path we may not inspect counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

std::string detected_chinese_font_path() {
  const std::string* path = stored_path.load(std::memory_order_acquire);
  return path != nullptr ? *path : std::string();
}

void discover_chinese_font() {
  for (const std::string& path : font_candidates()) {
    if (!exists(path)) {
      log::warning("Font file not found at: " + path);
      continue;
    }
    try {
      raster::FontFace::load(path, FONT_TEST_LOAD_SIZE);
    } catch (const io_error& failure) {
      log::warning_with_failure("Font file '" + path + "' found but failed to load by Karvel: " + failure.what() +
                   ". Trying next candidate.", failure);
      continue;
    }
    store_path(path);
    log::info("Globally detected and loaded Chinese font: " + path);
    break;
  }
  if (detected_chinese_font_path().empty()) {
    log::error(
        "No suitable Chinese font could be loaded from specified paths. Chinese text rendering will be limited to "
        "ASCII or fail.");
  }
}

void discover_chinese_font_while_missing() {
  if (detected_chinese_font_path().empty()) discover_chinese_font();
}

ScopedChineseFontCandidates::ScopedChineseFontCandidates(std::vector<std::string> candidates) {
  {
    const std::lock_guard hold(candidates_lock);
    candidates_for_tests = std::move(candidates);
  }
  forget_path();
}

ScopedChineseFontCandidates::~ScopedChineseFontCandidates() {
  {
    const std::lock_guard hold(candidates_lock);
    candidates_for_tests.reset();
  }
  forget_path();
}

}  // namespace labeld::renderer
