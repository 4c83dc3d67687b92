#pragma once
// Every bound on the memory the service holds, in one place, so that together they are
// seen to fit the board: what an idle service takes, the request bodies being read, the
// designs being parsed, the jobs waiting for the printer, the large requests sharing the
// renderer, and the one request that may run beyond that share alone. A machine with less
// memory than the board gives the service shrinks the shared budgets with it, so the sum
// still fits there; a larger one leaves the extra to the one largest request.

#include <algorithm>
#include <cstdint>

namespace labeld {

inline constexpr std::int64_t MEMORY_MIB = std::int64_t{1} << 20;

// A 512 MB board less its system, camera buffers and page cache: what the service is given
// (its unit's MemoryMax=).
inline constexpr std::int64_t BOARD_SERVICE_BYTES = 384 * MEMORY_MIB;

// Code, fonts, the pool's threads and idle connections of a service that serves nothing.
inline constexpr std::int64_t IDLE_SERVICE_BYTES = 32 * MEMORY_MIB;
// The jobs waiting for the printer; a 1000 x 1000 mm label is a job of 8 MB.
inline constexpr std::int64_t QUEUED_JOBS_BYTES = 16 * MEMORY_MIB;
// Request bodies being read, all connections together: one body of the largest size a
// request may have (64 MiB) at a time, any number of small ones beside each other.
inline constexpr std::int64_t REQUEST_BODIES_BYTES = 64 * MEMORY_MIB;
// Designs being parsed and held in their parsed form until their render starts.
inline constexpr std::int64_t PARSED_DESIGNS_BYTES = 16 * MEMORY_MIB;
// What the large requests (prints, re-prints, the history page) hold together, each
// counting every large buffer before it takes it. The oldest of them may go beyond this
// share, up to what the machine leaves (LargestWork), so that it always finishes.
inline constexpr std::int64_t LARGE_REQUESTS_BYTES = 64 * MEMORY_MIB;

// What a print books for its label when it is admitted: the grey label and either the
// diagnostic PNG being joined from its pieces (up to a byte a dot each) or its dithered
// copy, then the dots with the printer program and the preview made from them; besides a
// few MiB of working space. Its elements charge their own images on top.
inline constexpr std::int64_t PRINT_BASE_BYTES = 8 * MEMORY_MIB;
inline constexpr std::int64_t PRINT_BYTES_PER_LABEL_DOT = 3;
constexpr std::int64_t label_print_bytes(std::int64_t dots) {
  return PRINT_BASE_BYTES + PRINT_BYTES_PER_LABEL_DOT * dots;
}

// The largest label that prints on the board: 1000 x 1000 mm, 7992 x 7992 dots.
inline constexpr std::int64_t LARGEST_LABEL_DOTS = std::int64_t{7992} * 7992;
inline constexpr std::int64_t LARGEST_PRINT_BYTES = label_print_bytes(LARGEST_LABEL_DOTS);

// Kept for everything besides the one largest piece of work.
inline constexpr std::int64_t RESERVED_BESIDES_WORK_BYTES =
    IDLE_SERVICE_BYTES + QUEUED_JOBS_BYTES + REQUEST_BODIES_BYTES + PARSED_DESIGNS_BYTES + LARGE_REQUESTS_BYTES;

static_assert(RESERVED_BESIDES_WORK_BYTES + LARGEST_PRINT_BYTES <= BOARD_SERVICE_BYTES,
              "the largest label must print on the board beside everything else the service holds");

// The budgets for a machine (or cgroup) of `machine_bytes`: those of the board, the shared
// ones shrunk in proportion on a smaller machine. The idle size and the queue do not shrink
// (a single largest job must still fit).
struct MemoryLimits {
  std::int64_t request_bodies;
  std::int64_t parsed_designs;
  std::int64_t large_requests;
  // What one request may hold at most: the machine less everything else.
  std::int64_t largest_work;
};

constexpr MemoryLimits memory_limits_for(std::int64_t machine_bytes) {
  const auto shrunk = [&](std::int64_t bytes) {
    if (machine_bytes >= BOARD_SERVICE_BYTES) return bytes;
    return std::max<std::int64_t>(MEMORY_MIB, bytes / MEMORY_MIB * std::max<std::int64_t>(machine_bytes, 0) /
                                                  (BOARD_SERVICE_BYTES / MEMORY_MIB));
  };
  MemoryLimits limits{shrunk(REQUEST_BODIES_BYTES), shrunk(PARSED_DESIGNS_BYTES), shrunk(LARGE_REQUESTS_BYTES), 0};
  limits.largest_work = machine_bytes - IDLE_SERVICE_BYTES - QUEUED_JOBS_BYTES - limits.request_bodies -
                        limits.parsed_designs - limits.large_requests;
  return limits;
}

static_assert(memory_limits_for(BOARD_SERVICE_BYTES).largest_work >= LARGEST_PRINT_BYTES);

}  // namespace labeld
