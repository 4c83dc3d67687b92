#include "core/memory_budget.hpp"

#include <chrono>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

namespace labeld {
namespace {

using std::chrono::milliseconds;

// Long enough for a claim that wrongly goes ahead to have done so.
constexpr milliseconds SETTLE{50};

// Work that asks for `amount` on its own thread and ends when told to.
class Work {
 public:
  Work(MemoryBudget& budget, std::int64_t amount)
      : thread_([this, &budget, amount] {
          const MemoryBudget::Claim claim(budget, amount);
          admitted_.set_value();
          end_.get_future().wait();
        }) {
    std::this_thread::sleep_for(SETTLE);
  }
  ~Work() {
    end();
    thread_.join();
  }
  bool admitted() { return admitted_future_.wait_for(milliseconds(0)) == std::future_status::ready; }
  void wait_admitted() { admitted_future_.wait(); }
  void end() {
    if (!ended_) end_.set_value();
    ended_ = true;
  }

 private:
  std::promise<void> admitted_;
  std::future<void> admitted_future_ = admitted_.get_future();
  std::promise<void> end_;
  bool ended_ = false;
  std::thread thread_;
};

TEST(MemoryBudget, WorkWaitsWhileTheBudgetIsTakenAndStartsInTheOrderItAsked) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Claim> first(std::in_place, budget, 60);
  Work large(budget, 50);
  Work small(budget, 10);  // would fit now, but asked after the large one
  EXPECT_FALSE(large.admitted());
  EXPECT_FALSE(small.admitted());
  EXPECT_EQ(budget.in_use(), 60);

  first.reset();
  large.wait_admitted();
  small.wait_admitted();
  EXPECT_EQ(budget.in_use(), 60);
}

TEST(MemoryBudget, WorkLargerThanTheBudgetRunsAlone) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Claim> first(std::in_place, budget, 1);
  Work huge(budget, 500);
  EXPECT_FALSE(huge.admitted());
  first.reset();
  huge.wait_admitted();
  EXPECT_EQ(budget.in_use(), 500);
  Work next(budget, 1);
  EXPECT_FALSE(next.admitted());
  huge.end();
  next.wait_admitted();
}

// Further claims must not queue behind waiting work, which waits for them to end; the
// longest admitted work gets its further memory at once, so one piece always finishes.
TEST(MemoryBudget, FurtherClaimsOfTheLongestAdmittedWorkNeverWait) {
  MemoryBudget budget(100);
  std::optional<MemoryBudget::Claim> oldest(std::in_place, budget, 70);
  const MemoryBudget::Claim younger(budget, 30);
  Work waiting(budget, 50);

  std::optional<MemoryBudget::Claim> more_for_the_oldest(std::in_place, *oldest, 50);
  EXPECT_EQ(budget.in_use(), 150);
  std::future<void> more_for_the_younger =
      std::async(std::launch::async, [&] { const MemoryBudget::Claim more(younger, 10); });
  EXPECT_EQ(more_for_the_younger.wait_for(SETTLE), std::future_status::timeout);
  EXPECT_FALSE(waiting.admitted());

  more_for_the_oldest.reset();
  oldest.reset();
  more_for_the_younger.wait();
  waiting.wait_admitted();
}

}  // namespace
}  // namespace labeld
