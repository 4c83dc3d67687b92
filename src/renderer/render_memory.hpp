#pragma once
// Large image buffers come and go many times in every print. Left to the allocator's
// defaults each is mapped fresh from the kernel, and every page of it faulted in and
// zeroed again: for a photo that is a third of its render time. Kept in the heap
// instead, a print reuses what the element or the print before it freed, and the memory
// goes back to the system once no print (nor other large request) has run for a moment,
// so an idle service stays small.

#include <chrono>
#include <cstdint>

#include "core/memory_budget.hpp"

namespace labeld::renderer {

// How long after the last large request the freed memory is handed back.
inline constexpr std::chrono::milliseconds IDLE_BEFORE_RETURNING_MEMORY{2000};

// Start-up calls this once, before any other thread allocates: buffers up to the
// allocator's largest heap size are then taken from, and freed to, one heap shared by all
// threads, and a thread hands its free memory back after IDLE_BEFORE_RETURNING_MEMORY
// without large requests. A second call changes nothing.
void keep_freed_render_memory();

// Alive for the whole of each request that builds large buffers (a print, the history
// page), so memory is only handed back while none runs, and soon after the last one.
// Constructing one waits until the request's estimate of what it will hold fits the
// budget (the machine's share for large requests, memory_limits.hpp) beside the requests
// already running (a request larger than the budget runs alone). A request holds one at a
// time.
class LargeRequestInProgress {
 public:
  explicit LargeRequestInProgress(std::int64_t estimated_bytes);
  ~LargeRequestInProgress();
  LargeRequestInProgress(const LargeRequestInProgress&) = delete;
  LargeRequestInProgress& operator=(const LargeRequestInProgress&) = delete;

  // For the further memory the request finds it needs once admitted (its pictures).
  const MemoryBudget::Claim& admitted() const { return admitted_; }

 private:
  MemoryBudget::Claim admitted_;
};

}  // namespace labeld::renderer
