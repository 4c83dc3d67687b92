#pragma once
// The threads that share the work of a print request: its elements, the rows of large
// image operations (resampling, turning) and the pieces of its PNG files. Start-up makes
// one pool for the life of the process and hands it to every render (render_context.hpp);
// a render given none runs on its own thread alone.

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "raster/row_workers.hpp"

namespace labeld::renderer {

// The board has four cores; more threads than that only contend with the HTTP threads.
inline constexpr unsigned MAX_RENDER_THREADS = 4;

// The cores this machine reports, at most MAX_RENDER_THREADS, at least 1.
unsigned default_render_threads();

// `threads` threads in all: the caller of for_rows works along with threads - 1 helpers.
// Several request threads may use one pool at once; each call still makes progress on
// its own thread when every helper is busy with another request's rows.
class RenderPool final : public raster::RowWorkers {
 public:
  explicit RenderPool(unsigned threads);
  ~RenderPool() override;
  RenderPool(const RenderPool&) = delete;
  RenderPool& operator=(const RenderPool&) = delete;

  unsigned threads() const { return static_cast<unsigned>(helpers_.size()) + 1; }
  void for_rows(int rows, const std::function<void(int first, int last)>& band) override;

 private:
  struct Batch;
  void help();

  std::mutex mutex_;
  std::condition_variable work_added_;
  std::deque<std::shared_ptr<Batch>> waiting_;
  bool stopping_ = false;
  std::vector<std::thread> helpers_;
};

// Runs each task once, several at the same time where `workers` has free threads (all on
// this thread, in order, when it is null), and returns when all have ended. A task's
// failure does not stop the others; once all have ended, the failure of the first failing
// task in the list is rethrown. Tasks whose failures matter later keep them themselves
// (outcome.hpp).
void run_together(raster::RowWorkers* workers, const std::vector<std::function<void()>>& tasks);

// Calls make(i) for every i in [0, count), started in that order and several at the same
// time where `workers` has free threads, and use(i) for each in the order of i, as soon as
// make(i) has ended and use(i - 1) has returned. At most `window` items are made but not
// yet used at any time: make(i) starts only after use(i - window) returned, so the caller
// can keep each item in slot i % window. A failure of make(i) or use(i) ends the run:
// nothing from i on is used, no further item is started, and the failure is rethrown
// here once every make that had started has ended.
void make_together_use_in_order(raster::RowWorkers* workers, std::size_t count, std::size_t window,
                                const std::function<void(std::size_t)>& make,
                                const std::function<void(std::size_t)>& use);

}  // namespace labeld::renderer
