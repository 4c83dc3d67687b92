#pragma once
// What a render is given to work with, handed from the request down to every step, so
// that no step reaches for process-wide state and a caller chooses by what it passes (the
// service its one pool and font, a test or benchmark its own).

#include "core/memory_budget.hpp"
#include "raster/row_workers.hpp"
#include "renderer/chinese_font.hpp"

namespace labeld::renderer {

struct RenderContext {
  // The threads the render spreads its elements, image rows and encodings over; with none,
  // everything runs on the caller's thread, to the same result.
  raster::RowWorkers* workers = nullptr;
  // The print's admission, to which its pictures add what they hold while drawn; none when
  // the label is rendered outside a print request.
  const MemoryBudget::Claim* admitted = nullptr;
  // Looked for before the elements are drawn, while it has no path; it draws all text.
  ChineseFont* chinese_font = &renderer::chinese_font();
};

}  // namespace labeld::renderer
