#include "renderer/chinese_font.hpp"

#include <sys/stat.h>

#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "core/errors.hpp"
#include "log/log.hpp"
#include "raster/font_face.hpp"

namespace labeld::renderer {

namespace {

// A dangling link or a path we may not inspect counts as absent.
bool exists(const std::string& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

}  // namespace

ChineseFont::ChineseFont(std::vector<std::string> candidates) : candidates_(std::move(candidates)) {}

std::string ChineseFont::path() const {
  const std::lock_guard hold(mutex_);
  return path_;
}

void ChineseFont::store(const std::string& path) {
  const std::lock_guard hold(mutex_);
  // A concurrent discovery may have stored the same path first; keep the one stored.
  if (path_.empty()) path_ = path;
}

void ChineseFont::discover() {
  for (const std::string& path : candidates_) {
    if (!exists(path)) {
      log::warning("Font file not found at: " + path);
      continue;
    }
    try {
      raster::FontFace::load(path, FONT_TEST_LOAD_SIZE);
    } catch (const io_error& failure) {
      log::warning_with_failure("Font file '" + path + "' found but failed to load by Karvel: " + failure.what() +
                                    ". Trying next candidate.",
                                failure);
      continue;
    }
    store(path);
    log::info("Globally detected and loaded Chinese font: " + path);
    break;
  }
  if (this->path().empty()) {
    log::error(
        "No suitable Chinese font could be loaded from specified paths. Chinese text rendering will be limited to "
        "ASCII or fail.");
  }
}

void ChineseFont::discover_while_missing() {
  if (path().empty()) discover();
}

ChineseFont& chinese_font() {
  // Never destroyed: request threads may still read it while the process leaves.
  static ChineseFont* const font = new ChineseFont();
  return *font;
}

}  // namespace labeld::renderer
