#pragma once
// Spreading the rows of one image operation over several threads. The kernels take an
// optional RowWorkers; without one they run on the caller's thread alone, to the same
// result.

#include <algorithm>
#include <atomic>
#include <functional>

namespace labeld::raster {

class RowWorkers {
 public:
  virtual ~RowWorkers() = default;

  // Runs `band(first, last)` over bands of [0, rows) that together cover every row once,
  // possibly on several threads at the same time, the caller's included, and returns when
  // all have finished. Bands never overlap, so each may write its own rows without a lock.
  // The first exception a band throws is rethrown here once every band has ended.
  virtual void for_rows(int rows, const std::function<void(int first, int last)>& band) = 0;
};

// `workers->for_rows`, or the whole range on this thread when `workers` is null.
inline void for_rows(RowWorkers* workers, int rows, const std::function<void(int first, int last)>& band) {
  if (rows <= 0) return;
  if (workers == nullptr) {
    band(0, rows);
    return;
  }
  workers->for_rows(rows, band);
}

// Spreads rows [0, rows) in runs of `run_rows`, handed out from the top down to whichever
// thread is free, for work whose rows become ready from the top down (a picture still
// being decoded). Each thread that takes part calls `make_lane()` once, for its scratch
// space, and then calls the lane with every run (first, last) it takes.
template <typename MakeLane>
void for_runs_from_top(RowWorkers* workers, int rows, int run_rows, MakeLane make_lane) {
  // More lanes than any pool has threads: a lane that finds no run left ends at once.
  constexpr int LANES = 16;
  std::atomic<int> next{0};
  for_rows(workers, LANES, [&](int, int) {
    int first = next.fetch_add(run_rows);
    if (first >= rows) return;
    auto lane = make_lane();
    for (; first < rows; first = next.fetch_add(run_rows)) lane(first, std::min(rows, first + run_rows));
  });
}

}  // namespace labeld::raster
