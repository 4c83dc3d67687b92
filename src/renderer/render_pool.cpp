#include "renderer/render_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>

namespace labeld::renderer {

namespace {

// Several bands per thread even out rows of unequal cost (transparent rows are cheap)
// and a helper that joins late.
constexpr int BANDS_PER_THREAD = 4;

std::atomic<raster::RowWorkers*> installed_pool{nullptr};

}  // namespace

struct RenderPool::Batch {
  const std::function<void(int, int)>* band;
  int rows;
  int band_rows;
  int bands;
  std::atomic<int> next_band{0};

  std::mutex mutex;
  std::condition_variable all_done;
  int finished = 0;
  std::exception_ptr failure;

  // Runs bands until none is left; true when this thread finished the last one.
  void work() {
    for (int index = next_band.fetch_add(1); index < bands; index = next_band.fetch_add(1)) {
      std::exception_ptr thrown;
      try {
        const int first = index * band_rows;
        (*band)(first, std::min(rows, first + band_rows));
      } catch (...) {
        thrown = std::current_exception();
      }
      const std::lock_guard lock(mutex);
      if (thrown && !failure) failure = thrown;
      if (++finished == bands) all_done.notify_all();
    }
  }
};

unsigned default_render_threads() {
  const unsigned cores = std::thread::hardware_concurrency();
  return std::clamp(cores, 1U, MAX_RENDER_THREADS);
}

RenderPool::RenderPool(unsigned threads) {
  for (unsigned i = 1; i < threads; ++i) helpers_.emplace_back([this] { help(); });
}

RenderPool::~RenderPool() {
  {
    const std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  work_added_.notify_all();
  for (std::thread& helper : helpers_) helper.join();
}

void RenderPool::help() {
  for (;;) {
    std::shared_ptr<Batch> batch;
    {
      std::unique_lock lock(mutex_);
      work_added_.wait(lock, [this] { return stopping_ || !waiting_.empty(); });
      if (stopping_) return;
      batch = std::move(waiting_.front());
      waiting_.pop_front();
    }
    batch->work();
  }
}

void RenderPool::for_rows(int rows, const std::function<void(int first, int last)>& band) {
  if (rows <= 0) return;
  const int bands_wanted = std::min(rows, static_cast<int>(threads()) * BANDS_PER_THREAD);
  if (helpers_.empty() || bands_wanted == 1) {
    band(0, rows);
    return;
  }
  auto batch = std::make_shared<Batch>();
  batch->band = &band;
  batch->rows = rows;
  batch->band_rows = (rows + bands_wanted - 1) / bands_wanted;
  batch->bands = (rows + batch->band_rows - 1) / batch->band_rows;

  // One entry per helper that can be busy at once; a helper that takes an entry after the
  // bands ran out finds nothing to do and lets it go.
  const std::size_t helpers = std::min<std::size_t>(helpers_.size(), static_cast<std::size_t>(batch->bands - 1));
  {
    const std::lock_guard lock(mutex_);
    for (std::size_t i = 0; i < helpers; ++i) waiting_.push_back(batch);
  }
  if (helpers == 1) {
    work_added_.notify_one();
  } else {
    work_added_.notify_all();
  }

  batch->work();
  std::unique_lock lock(batch->mutex);
  batch->all_done.wait(lock, [&] { return batch->finished == batch->bands; });
  if (batch->failure) std::rethrow_exception(batch->failure);
}

std::vector<std::exception_ptr> run_together(raster::RowWorkers* workers,
                                             const std::vector<std::function<void()>>& tasks) {
  std::vector<std::exception_ptr> failures(tasks.size());
  raster::for_rows(workers, static_cast<int>(tasks.size()), [&](int first, int last) {
    for (int i = first; i < last; ++i) {
      try {
        tasks[static_cast<std::size_t>(i)]();
      } catch (...) {
        failures[static_cast<std::size_t>(i)] = std::current_exception();
      }
    }
  });
  return failures;
}

void start_render_pool(unsigned threads) {
  if (installed_pool.load() != nullptr) return;
  // Never destroyed: the process leaves with _exit while helpers may still wait.
  auto* pool = new RenderPool(threads);
  raster::RowWorkers* expected = nullptr;
  if (!installed_pool.compare_exchange_strong(expected, pool)) delete pool;
}

raster::RowWorkers* render_pool() { return installed_pool.load(std::memory_order_acquire); }

ScopedRenderPool::ScopedRenderPool(unsigned threads)
    : pool_(threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr), previous_(installed_pool.load()) {
  installed_pool.store(pool_.get());
}

ScopedRenderPool::~ScopedRenderPool() { installed_pool.store(previous_); }

}  // namespace labeld::renderer
