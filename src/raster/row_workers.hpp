#pragma once
// Spreading the rows of one image operation over several threads. The kernels take an
// optional RowWorkers; without one they run on the caller's thread alone, which is how
// unit tests and a service started without a render pool use them.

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

}  // namespace labeld::raster
