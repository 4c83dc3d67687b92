#include "renderer/render_memory.hpp"

#include <malloc.h>

#include <condition_variable>
#include <cstddef>
#include <functional>
#include <mutex>
#include <thread>

#include "renderer/machine_memory.hpp"

namespace labeld::renderer {

namespace {

// glibc's ceiling for the mapping threshold on 64-bit systems; larger buffers are still
// mapped on their own and unmapped when freed.
constexpr int HEAP_UP_TO_BYTES = 32 * 1024 * 1024;
// Freeing shrinks the heap by itself only past this much free space at its end; below
// that the idle thread hands it back after the large requests. Memory freed by other
// requests (a large refused body, say) is so never kept beyond this while none comes.
constexpr int TRIM_ON_FREE_PAST_BYTES = 64 * 1024 * 1024;
// One heap for all threads: the free space at the end of the extra heaps glibc gives
// other threads is never handed back by a trim, so a few prints would leave tens of
// megabytes behind. Small blocks still come from each thread's own cache without a lock.
constexpr int ONE_HEAP = 1;
// Less free memory than this stays for the small requests of an idle service.
constexpr std::size_t WORTH_RETURNING_BYTES = std::size_t{1} << 20;

struct LargeRequests {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  std::chrono::steady_clock::time_point last_end{};
  bool keeper_started = false;
};

// Never destroyed: the keeper thread waits on it until the process leaves.
LargeRequests& large_requests() {
  static LargeRequests* const instance = new LargeRequests();
  return *instance;
}

// The thread that hands free memory back: it looks whenever a large request ends and
// every IDLE_BEFORE_RETURNING_MEMORY, and trims once none has run for that long. Looking
// again while idle also returns what other work freed later (the printer worker frees each
// job once the printer took it).
void return_memory_when_idle(LargeRequests& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait_for(lock, IDLE_BEFORE_RETURNING_MEMORY);
    const bool quiet =
        state.running == 0 && std::chrono::steady_clock::now() - state.last_end >= IDLE_BEFORE_RETURNING_MEMORY;
    if (!quiet) continue;
    lock.unlock();
    if (::mallinfo2().fordblks > WORTH_RETURNING_BYTES) ::malloc_trim(0);
    lock.lock();
  }
}

MemoryBudget& large_requests_budget() {
  static MemoryBudget* const budget = new MemoryBudget(machine_memory_limits().large_requests);
  return *budget;
}

}  // namespace

void keep_freed_render_memory() {
  LargeRequests& state = large_requests();
  const std::lock_guard lock(state.mutex);
  if (state.keeper_started) return;
  ::mallopt(M_ARENA_MAX, ONE_HEAP);
  ::mallopt(M_MMAP_THRESHOLD, HEAP_UP_TO_BYTES);
  ::mallopt(M_TRIM_THRESHOLD, TRIM_ON_FREE_PAST_BYTES);
  std::thread(return_memory_when_idle, std::ref(state)).detach();
  state.keeper_started = true;
}

LargeRequestInProgress::LargeRequestInProgress(std::int64_t estimated_bytes)
    : admitted_(large_requests_budget(), estimated_bytes) {
  LargeRequests& state = large_requests();
  const std::lock_guard lock(state.mutex);
  ++state.running;
}

LargeRequestInProgress::~LargeRequestInProgress() {
  LargeRequests& state = large_requests();
  {
    const std::lock_guard lock(state.mutex);
    --state.running;
    state.last_end = std::chrono::steady_clock::now();
  }
  state.changed.notify_all();
}

}  // namespace labeld::renderer
