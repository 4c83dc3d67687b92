#pragma once
// The Chinese font: looked for at the start of every print request until one request has
// loaded it, then kept for the life of the process. Once found it draws all label text.

#include <string>
#include <string_view>

namespace labeld::renderer {

// Tried in this order; the first that loads wins.
inline constexpr std::string_view CHINESE_FONT_TTC = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttc";
inline constexpr std::string_view CHINESE_FONT_TTF = "/usr/share/fonts/truetype/wqy/wqy-zenhei.ttf";

// Pixel size of the load that proves a candidate usable; the face is dropped right after.
inline constexpr int FONT_TEST_LOAD_SIZE = 10;

// The stored font path, or the empty text while none is stored. Any thread may call it; the
// value goes from empty to one candidate path once and never changes again.
std::string detected_chinese_font_path();

// Tries each candidate (existence, then a test load) with its log lines and stores the first
// path that loads. A load failure other than io_error propagates (general kind).
// Runs on the request thread; concurrent runs may each store the same path.
void discover_chinese_font();

// What the print handler runs before its element loop: the discovery, only while no path
// is stored.
void discover_chinese_font_while_missing();

}  // namespace labeld::renderer
