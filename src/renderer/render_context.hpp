#pragma once
// What a render is given to work with, handed from the request down to every step, so
// that no step reaches for a process-wide pool and a caller chooses the threads by what it
// passes (the service its one pool, a test or benchmark its own or none).

#include "core/memory_budget.hpp"
#include "raster/row_workers.hpp"

namespace labeld::renderer {

struct RenderContext {
  // The threads the render spreads its elements, image rows and encodings over; with none,
  // everything runs on the caller's thread, to the same result.
  raster::RowWorkers* workers = nullptr;
  // The print's admission, to which its pictures add what they hold while drawn; none when
  // the label is rendered outside a print request.
  const MemoryBudget::Claim* admitted = nullptr;
};

}  // namespace labeld::renderer
