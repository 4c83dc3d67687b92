#include "renderer/render_pool.hpp"

#include <algorithm>
#include <atomic>
#include <exception>
#include <utility>

namespace labeld::renderer {

namespace {

// Several bands per thread even out rows of unequal cost (transparent rows are cheap)
// and a helper that joins late.
constexpr int BANDS_PER_THREAD = 4;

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

void run_together(raster::RowWorkers* workers, const std::vector<std::function<void()>>& tasks) {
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
  for (const std::exception_ptr& failure : failures) {
    if (failure) std::rethrow_exception(failure);
  }
}

namespace {

// The shared state of make_together_use_in_order, kept per slot of the window.
struct OrderedRun {
  std::size_t count;
  std::size_t window;
  std::mutex mutex;
  std::condition_variable item_used;
  std::size_t next_to_make = 0;
  std::size_t next_to_use = 0;
  std::vector<char> made;                        // per slot: make ended
  std::vector<std::exception_ptr> make_failure;  // per slot
  bool someone_uses = false;
  std::exception_ptr failure;

  OrderedRun(std::size_t items, std::size_t slots) : count(items), window(slots), made(slots, 0), make_failure(slots) {}

  // One thread's share: it makes the next item while the window allows, then uses every
  // item that is ready in order, unless another thread is already doing that.
  void lane(const std::function<void(std::size_t)>& make, const std::function<void(std::size_t)>& use) {
    std::unique_lock lock(mutex);
    for (;;) {
      item_used.wait(lock, [&] { return failure || next_to_make == count || next_to_make < next_to_use + window; });
      if (failure || next_to_make == count) return;
      const std::size_t item = next_to_make++;
      lock.unlock();
      std::exception_ptr thrown;
      try {
        make(item);
      } catch (...) {
        thrown = std::current_exception();
      }
      lock.lock();
      made[item % window] = 1;
      make_failure[item % window] = thrown;
      if (someone_uses) continue;
      someone_uses = true;
      while (!failure && next_to_use < count && made[next_to_use % window] != 0) {
        const std::size_t ready = next_to_use;
        std::exception_ptr ended = std::exchange(make_failure[ready % window], nullptr);
        made[ready % window] = 0;
        lock.unlock();
        if (!ended) {
          try {
            use(ready);
          } catch (...) {
            ended = std::current_exception();
          }
        }
        lock.lock();
        if (ended) failure = ended;
        ++next_to_use;
        item_used.notify_all();
      }
      someone_uses = false;
    }
  }
};

}  // namespace

void make_together_use_in_order(raster::RowWorkers* workers, std::size_t count, std::size_t window,
                                const std::function<void(std::size_t)>& make,
                                const std::function<void(std::size_t)>& use) {
  if (count == 0) return;
  window = std::max<std::size_t>(1, window);
  OrderedRun run(count, window);
  // One lane per slot: a lane that finds nothing left to start simply ends.
  raster::for_rows(workers, static_cast<int>(std::min(window, count)), [&](int first, int last) {
    for (int lane = first; lane < last; ++lane) run.lane(make, use);
  });
  if (run.failure) std::rethrow_exception(run.failure);
}

}  // namespace labeld::renderer
