#include "renderer/render_memory.hpp"

#include <malloc.h>

#include <condition_variable>
#include <functional>
#include <mutex>
#include <thread>

namespace labeld::renderer {

namespace {

// glibc's ceiling for the mapping threshold on 64-bit systems; larger buffers are still
// mapped on their own and unmapped when freed.
constexpr int HEAP_UP_TO_BYTES = 32 * 1024 * 1024;
// Freeing shrinks the heap by itself only past this much free space at its end; below
// that the idle thread hands it back after the prints. Memory freed by other requests (a
// large refused body, say) is so never kept beyond this while no print comes.
constexpr int TRIM_ON_FREE_PAST_BYTES = 64 * 1024 * 1024;
// One heap for all threads: the free space at the end of the extra heaps glibc gives
// other threads is never handed back by a trim, so a few prints would leave tens of
// megabytes behind. Small blocks still come from each thread's own cache without a lock.
constexpr int ONE_HEAP = 1;

struct Prints {
  std::mutex mutex;
  std::condition_variable changed;
  int running = 0;
  bool memory_returned = true;
  std::chrono::steady_clock::time_point last_end{};
  bool keeper_started = false;
};

// Never destroyed: the keeper thread waits on it until the process leaves.
Prints& prints() {
  static Prints* const instance = new Prints();
  return *instance;
}

void return_memory_when_idle(Prints& state) {
  std::unique_lock lock(state.mutex);
  for (;;) {
    state.changed.wait(lock, [&] { return state.running == 0 && !state.memory_returned; });
    const auto quiet_until = state.last_end + IDLE_BEFORE_RETURNING_MEMORY;
    const bool printed_again = state.changed.wait_until(lock, quiet_until, [&] {
      return state.running > 0 || state.last_end + IDLE_BEFORE_RETURNING_MEMORY > quiet_until;
    });
    if (printed_again) continue;
    state.memory_returned = true;
    lock.unlock();
    ::malloc_trim(0);
    lock.lock();
  }
}

}  // namespace

void keep_freed_render_memory() {
  Prints& state = prints();
  const std::lock_guard lock(state.mutex);
  if (state.keeper_started) return;
  ::mallopt(M_ARENA_MAX, ONE_HEAP);
  ::mallopt(M_MMAP_THRESHOLD, HEAP_UP_TO_BYTES);
  ::mallopt(M_TRIM_THRESHOLD, TRIM_ON_FREE_PAST_BYTES);
  std::thread(return_memory_when_idle, std::ref(state)).detach();
  state.keeper_started = true;
}

PrintInProgress::PrintInProgress() {
  Prints& state = prints();
  const std::lock_guard lock(state.mutex);
  ++state.running;
  state.memory_returned = false;
}

PrintInProgress::~PrintInProgress() {
  Prints& state = prints();
  {
    const std::lock_guard lock(state.mutex);
    --state.running;
    state.last_end = std::chrono::steady_clock::now();
  }
  state.changed.notify_all();
}

}  // namespace labeld::renderer
