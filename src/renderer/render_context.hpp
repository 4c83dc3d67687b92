#pragma once
// What a render is given to work with, handed from the request down to every step, so
// that no step reaches for process-wide state and a caller chooses by what it passes (the
// service its one pool and font, a test or benchmark its own).

#include "raster/row_workers.hpp"
#include "renderer/chinese_font.hpp"

namespace labeld::renderer {

class RequestMemory;

struct RenderContext {
  // The threads the render spreads its elements, image rows and encodings over; with none,
  // everything runs on the caller's thread, to the same result.
  raster::RowWorkers* workers = nullptr;
  // What the print holds, to which every large buffer of its elements is charged before
  // it is taken; none when the label is rendered outside a print request.
  RequestMemory* memory = nullptr;
  // Looked for before the elements are drawn, while it has no path; it draws all text.
  ChineseFont* chinese_font = &renderer::chinese_font();
};

}  // namespace labeld::renderer
