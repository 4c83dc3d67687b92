#include "renderer/render_pool.hpp"

#include <atomic>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "raster/composite.hpp"
#include "renderer/fit_chain.hpp"

namespace labeld::renderer {
namespace {

// Every row handed out exactly once, whatever the split, also while other threads use
// the same pool.
TEST(RenderPool, HandsOutEveryRowExactlyOnceToConcurrentCallers) {
  struct Case {
    unsigned threads;
    int rows;
  };
  for (const Case c : {Case{1, 10}, Case{4, 1}, Case{4, 3}, Case{4, 17}, Case{4, 1000}, Case{2, 999}}) {
    RenderPool pool(c.threads);
    constexpr int CALLERS = 3;
    std::vector<std::vector<std::atomic<int>>> hits(CALLERS);
    for (auto& per_caller : hits) per_caller = std::vector<std::atomic<int>>(static_cast<std::size_t>(c.rows));
    std::vector<std::thread> callers;
    for (int caller = 0; caller < CALLERS; ++caller) {
      callers.emplace_back([&, caller] {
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
                               if (first == 0) throw std::runtime_error("band failed");
                               rows_done += last - first;
                             }),
               std::runtime_error);
  EXPECT_GT(rows_done.load(), 0);
  // The pool is still usable afterwards.
  std::atomic<int> rows{0};
  pool.for_rows(64, [&](int first, int last) { rows += last - first; });
  EXPECT_EQ(rows.load(), 64);
}

// Spreading rows must not change a single dot: a large turned and shrunk picture lands the
// same with a pool as without.
// Tasks run side by side, yet a failure is reported in its task's own slot and never
// stops another task, so the caller can raise failures in the order of a one-by-one run.
TEST(RenderPool, RunTogetherRunsEveryTaskAndKeepsEachFailureInItsSlot) {
  for (const unsigned threads : {0U, 1U, 4U}) {
    std::unique_ptr<RenderPool> pool = threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr;
    std::atomic<int> ran[4] = {};
    const std::vector<std::exception_ptr> failures = run_together(pool.get(), {
        [&] { ++ran[0]; },
        [&] { ++ran[1]; throw std::runtime_error("second"); },
        [&] { ++ran[2]; },
        [&] { ++ran[3]; throw std::length_error("fourth"); },
    });
    for (const auto& count : ran) EXPECT_EQ(count.load(), 1) << threads << " threads";
    ASSERT_EQ(failures.size(), 4u);
    EXPECT_FALSE(failures[0]);
    EXPECT_THROW(std::rethrow_exception(failures[1]), std::runtime_error);
    EXPECT_FALSE(failures[2]);
    EXPECT_THROW(std::rethrow_exception(failures[3]), std::length_error);
  }
}

TEST(RenderPool, SpreadRowsRenderTheSameLabel) {
  raster::RgbaImage picture(700, 500);
  for (std::size_t i = 0; i < picture.pixels.size(); ++i) {
    picture.pixels[i] = static_cast<std::uint8_t>(i % 4 == 3 ? 128 + (i / 4) % 128 : (i * 2654435761U) >> 24);
  }
  raster::GreyImage coverage(900, 300, 0);
  for (std::size_t i = 0; i < coverage.pixels.size(); i += 3) coverage.pixels[i] = 255;

  const auto render = [&] {
    raster::GreyImage label(400, 300, 255);
    fit_and_paste_element("Image", 0, picture, 1.3, 0.9, 17, {10, 10, 300, 250}, label);
    fit_and_paste_element("Text", 1, coverage, 1, 1, -8, {0, 150, 400, 120}, label);
    return label;
  };
  const raster::GreyImage alone = render();
  const ScopedRenderPool pool(4);
  ASSERT_NE(render_pool(), nullptr);
  EXPECT_EQ(render(), alone);
}

}  // namespace
}  // namespace labeld::renderer
