#pragma once
// The Chinese font: looked for at the start of every print request until one request has
// loaded it, then kept for the life of the process. Once found it draws all label text.

#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace labeld::renderer {

// Tried in this order; the first that loads wins.
inline constexpr std::string_view CHINESE_FONT_TTC = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline constexpr std::string_view CHINESE_FONT_TTF = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttf";

// Pixel size of the load that proves a candidate usable; the face is dropped right after.
inline constexpr int FONT_TEST_LOAD_SIZE = 10;

// Where the font is looked for, and the path found. The service has one for the life of
// the process (chinese_font()); a test, benchmark or fuzz target makes its own with other
// candidates and hands it to the render (render_context.hpp).
class ChineseFont {
 public:
  explicit ChineseFont(std::vector<std::string> candidates = {std::string(CHINESE_FONT_TTC),
                                                              std::string(CHINESE_FONT_TTF)});
  ChineseFont(const ChineseFont&) = delete;
  ChineseFont& operator=(const ChineseFont&) = delete;

  // The stored path, or the empty text while none is stored. Any thread may call it; the
  // value goes from empty to one candidate path once and never changes again.
  std::string path() const;

  // Tries each candidate (existence, then a test load) with its log lines and stores the
  // first path that loads. A load failure other than io_error propagates (general kind).
  // Runs on the request thread; concurrent runs may each find the same path.
  void discover();

  // What the print handler runs before its element loop: the discovery, only while no
  // path is stored.
  void discover_while_missing();

 private:
  void store(const std::string& path);

  const std::vector<std::string> candidates_;
  mutable std::mutex mutex_;
  std::string path_;  // guarded by mutex_
};

// The service's: the two fixed paths.
ChineseFont& chinese_font();

}  // namespace labeld::renderer
