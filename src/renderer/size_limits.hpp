#pragma once
// Upper bounds on the images a print request may allocate. Received sizes are not bounded,
// so without these an absurd label or element would exhaust the board's memory instead of
// failing the request. Both are far above any real label: 1000 x 1000 mm is 7992 x 7992 dots.

#include <cstdint>

namespace labeld::renderer {

// The label image: 20000 dots is about 2.5 m at 203 dpi; 80 million dots is 80 MB of grey.
inline constexpr std::int64_t MAX_LABEL_SIDE_DOTS = 20000;
inline constexpr std::int64_t MAX_LABEL_DOTS = 80'000'000;

// A working canvas of one element (RGBA, 4 bytes per pixel): 320 MB at most.
inline constexpr std::int64_t MAX_CANVAS_SIDE_PX = 32768;
inline constexpr std::int64_t MAX_CANVAS_PIXELS = 80'000'000;

// The elements of one design. The largest label, 1000 x 1000 mm, tiled with elements of
// 3 x 3 mm (24 dots, about the smallest text that still reads at 203 dpi) holds 111,111 of
// them; no label holds more that print anything. The bound also bounds the log: each element
// writes its few lines, so a design writes some tens of MB at most.
inline constexpr std::int64_t MAX_ELEMENTS = 100'000;

// Throws std::length_error (a failure of the general kind) for more elements than MAX_ELEMENTS.
void check_element_count(std::int64_t count);

// Throw std::length_error (a failure of the general kind) when a size is beyond the cap.
// Negative sizes are the caller's to refuse first.
void check_label_size(std::int64_t width, std::int64_t height);
void check_canvas_size(std::int64_t width, std::int64_t height);

// Whether check_canvas_size lets the size pass.
bool canvas_size_fits(std::int64_t width, std::int64_t height);

}  // namespace labeld::renderer
