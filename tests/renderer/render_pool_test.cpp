/*
 * Tests RenderPool and the helpers built on it. for_rows splits a row range into bands,
 * run_together runs a list of tasks, and make_together_use_in_order makes items in parallel but
 * uses them in order within a bounded window. The concurrency tests run with several pool sizes,
 * including a null pool where the helper accepts one. They record what ran through atomics, so
 * counts, order and the reported failure can be checked after the call. The last test renders one
 * label with and without a pool and requires identical pixels.
 */
#include "renderer/render_pool.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raster/composite.hpp"
#include "renderer/element_paste.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/node_geometry.hpp"

namespace labeld::renderer {
namespace {

using testing_support::NodeGeometry;

// Every row handed out exactly once, whatever the split, also while other threads use
// the same pool.
TEST(RenderPool, HandsOutEveryRowExactlyOnceToConcurrentCallers) {
  struct Case {
    unsigned threads;
    int rows;
  };
  // Cases cover one thread, more threads than rows (4 threads, 1 row), uneven splits and a large
  // range.
  for (const Case c : {Case{1, 10}, Case{4, 1}, Case{4, 3}, Case{4, 17}, Case{4, 1000}, Case{2, 999}}) {
    RenderPool pool(c.threads);
    constexpr int CALLERS = 3;
    // Each caller has its own counters, so a row handed out twice, or to the wrong call, shows as
    // a count other than one.
    std::vector<std::vector<std::atomic<int>>> hits(CALLERS);
    // std::atomic can be neither copied nor moved, so each vector is built at full size at once
    // rather than grown.
    for (auto& per_caller : hits) per_caller = std::vector<std::atomic<int>>(static_cast<std::size_t>(c.rows));
    std::vector<std::thread> callers;
    for (int caller = 0; caller < CALLERS; ++caller) {
      callers.emplace_back([&, caller] {
        // The band callback receives a half-open range: first is included, last is not.
        pool.for_rows(c.rows, [&](int first, int last) {
          for (int row = first; row < last; ++row) ++hits[caller][static_cast<std::size_t>(row)];
        });
      });
    }
    for (std::thread& caller : callers) caller.join();
    for (const auto& per_caller : hits) {
      for (int row = 0; row < c.rows; ++row) {
        EXPECT_EQ(per_caller[static_cast<std::size_t>(row)].load(), 1) << c.threads << " threads, row " << row;
      }
    }
  }
}

TEST(RenderPool, AFailingBandFailsTheCallAfterEveryBandEnded) {
  RenderPool pool(4);
  std::atomic<int> rows_done{0};
  EXPECT_THROW(pool.for_rows(64,
                             [&](int first, int last) {
                               // Only the band that starts at row 0 fails; the others keep
                               // counting their rows.
                               if (first == 0) throw std::runtime_error("band failed");
                               rows_done += last - first;
                             }),
               std::runtime_error);
  // Rows from other bands were counted, so one failing band does not stop the rest from running.
  EXPECT_GT(rows_done.load(), 0);
  // The pool is still usable afterwards.
  std::atomic<int> rows{0};
  pool.for_rows(64, [&](int first, int last) { rows += last - first; });
  EXPECT_EQ(rows.load(), 64);
}

// Spreading rows must not change a single dot: a large turned and shrunk picture lands the
// same with a pool as without.
// Tasks run side by side, yet a failure never stops another task, and the one reported is
// that of the first failing task in the list, whichever thread failed first.
TEST(RenderPool, RunTogetherRunsEveryTaskAndReportsTheFirstFailureInListOrder) {
  for (const unsigned threads : {0U, 1U, 4U}) {
    // With zero threads the pool pointer is null.
    std::unique_ptr<RenderPool> pool = threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr;
    std::atomic<int> ran[4] = {};
    std::atomic<bool> fourth_failed{false};
    const auto run = [&] {
      run_together(pool.get(), {
                                   [&] { ++ran[0]; },
                                   [&] {
                                     ++ran[1];
                                     // With helpers, the later failure comes first in time.
                                     for (int wait = 0; threads > 1 && !fourth_failed && wait < 500; ++wait) {
                                       std::this_thread::sleep_for(std::chrono::milliseconds(1));
                                     }
                                     throw std::runtime_error("second");
                                   },
                                   [&] { ++ran[2]; },
                                   [&] {
                                     ++ran[3];
                                     fourth_failed = true;
                                     // length_error is not a runtime_error, so the EXPECT_THROW
                                     // below passes only if the second task's exception is the one
                                     // reported.
                                     throw std::length_error("fourth");
                                   },
                               });
    };
    EXPECT_THROW(run(), std::runtime_error) << threads << " threads";
    // Each task ran exactly once, even though two of them failed.
    for (const auto& count : ran) EXPECT_EQ(count.load(), 1) << threads << " threads";
  }
}

// Items are used once each and in order, never more than `window` are made but unused
// (so a slot per i % window is the item's alone), whatever the pool's size; a failing
// make or use ends the run at its item and nothing after it is used.
TEST(RenderPool, MakeTogetherUseInOrderKeepsOrderWindowAndFirstFailure) {
  // NONE marks a case where no item fails.
  constexpr std::size_t NONE = SIZE_MAX;
  struct Case {
    unsigned threads;
    std::size_t count, window;
    std::size_t failing_make = NONE;
    std::size_t failing_use = NONE;
  };
  // Cases cover no pool, one thread, a single item, a window of 1, a failing make at 17, a failing
  // use at 23, and a failure on the very first item.
  for (const Case c : {Case{0, 10, 4}, Case{1, 10, 4}, Case{4, 1, 4}, Case{4, 60, 4}, Case{4, 60, 1}, Case{2, 7, 3},
                       Case{4, 60, 4, 17}, Case{4, 60, 4, NONE, 23}, Case{0, 10, 4, 3}, Case{4, 60, 3, 0}}) {
    SCOPED_TRACE(testing::Message() << c.threads << " threads, " << c.count << " items, window " << c.window
                                    << ", failing make " << c.failing_make << ", failing use " << c.failing_use);
    std::unique_ptr<RenderPool> pool = c.threads > 0 ? std::make_unique<RenderPool>(c.threads) : nullptr;
    std::vector<std::atomic<std::size_t>> slots(c.window);
    std::atomic<std::size_t> in_window{0};
    std::atomic<std::size_t> most_in_window{0};
    std::atomic<std::size_t> last_started{0};
    std::vector<std::size_t> used;
    bool slot_overwritten = false;
    const auto run = [&] {
      make_together_use_in_order(
          pool.get(), c.count, c.window,
          [&](std::size_t i) {
            // in_window counts items made but not yet used; the compare-exchange loop raises the
            // peak to the new count, retrying when another thread changed it first.
            const std::size_t now = ++in_window;
            std::size_t most = most_in_window.load();
            while (now > most && !most_in_window.compare_exchange_weak(most, now)) {
            }
            // The same retry pattern records the highest index whose make has started.
            std::size_t last = last_started.load();
            while (i > last && !last_started.compare_exchange_weak(last, i)) {
            }
            // Item i writes its index into slot i % window; the use step checks it is still there,
            // which fails if item i + window was made before i was used.
            slots[i % c.window] = i;
            // Sleeps 0 to 400 microseconds depending on i so items finish out of order; for
            // example i = 1 gives 37 % 5 = 2, so 200 microseconds.
            std::this_thread::sleep_for(std::chrono::microseconds(i * 37 % 5 * 100));  // uneven items
            if (i == c.failing_make) throw std::runtime_error("make failed");
          },
          [&](std::size_t i) {
            --in_window;
            if (slots[i % c.window] != i) slot_overwritten = true;
            // used is a plain vector with no lock, so the test relies on use calls never
            // overlapping.
            used.push_back(i);
            if (i == c.failing_use) throw std::runtime_error("use failed");
          });
    };
    // Whichever failing index is lower ends the run.
    const std::size_t failing = std::min(c.failing_make, c.failing_use);
    if (failing == NONE) {
      EXPECT_NO_THROW(run());
    } else {
      EXPECT_THROW(run(), std::runtime_error);
      // No make may start at or beyond failing + window; for example, a make failing at 17 with
      // window 4 allows starts up to 20.
      EXPECT_LT(last_started.load(), failing + c.window);
    }
    std::vector<std::size_t> expected;
    // A failing use still counts its own item as used, while a failing make does not. Make failing
    // at 17 gives 0 to 16, use failing at 23 gives 0 to 23, and make failing at 0 gives none.
    const std::size_t used_count = failing == NONE ? c.count : c.failing_use == NONE ? failing : failing + 1;
    for (std::size_t i = 0; i < used_count; ++i) expected.push_back(i);
    EXPECT_EQ(used, expected);
    EXPECT_LE(most_in_window.load(), c.window);
    EXPECT_FALSE(slot_overwritten);
  }
}

TEST(RenderPool, SpreadRowsRenderTheSameLabel) {
  raster::RgbaImage picture(700, 500);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    // Every fourth byte is alpha, ranging from 128 to 255 so the picture is partly transparent;
    // the colour bytes come from a multiplicative hash of the index so they look irregular.
    picture.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 128 + (i / 4) % 128 : (i * 2654435761U) >> 24);
  }
  raster::GreyImage coverage(900, 300, 0);
  // Only every third coverage pixel is full, which gives the text fit an irregular input.
  for (std::size_t i = 0; i < coverage.pixels.size(); i += 3) coverage.pixels[i] = 255;

  // Builds the same label with the given workers passed to both fitting and pasting; a null
  // pointer means no workers.
  const auto render = [&](raster::RowWorkers* workers) {
    raster::GreyImage label(400, 300, 255);
    paste_element(label,
                  fit_element("Image", 0, picture, NodeGeometry(1.3, 0.9, 17), {10, 10, 300, 250},
                              RenderContext{workers}),
                  workers);
    paste_element(label,
                  fit_element("Text", 1, coverage, NodeGeometry(1, 1, -8), {0, 150, 400, 120}, RenderContext{workers}),
                  workers);
    return label;
  };
  const raster::GreyImage alone = render(nullptr);
  RenderPool pool(4);
  // The pooled render must match the one without workers pixel for pixel.
  EXPECT_EQ(render(&pool), alone);
}

}  // namespace
}  // namespace labeld::renderer
