#pragma once
// Admission of memory-hungry work: each piece says how much it will hold, and pieces are
// let in, in the order they asked, while what the admitted ones hold stays within the
// budget. A piece larger than the whole budget is let in alone. Nobody is refused: a
// piece waits its turn, so many clients at once cost what the budget allows, not more.

#include <condition_variable>
#include <cstdint>
#include <mutex>
#include <set>

namespace labeld {

class MemoryBudget {
 public:
  explicit MemoryBudget(std::int64_t budget) : budget_(budget) {}
  MemoryBudget(const MemoryBudget&) = delete;
  MemoryBudget& operator=(const MemoryBudget&) = delete;

  // Held for as long as the work holds its memory.
  class Claim {
   public:
    // Waits for the work's turn, then until `amount` fits beside what the admitted work
    // holds, or until nothing is held.
    Claim(MemoryBudget& budget, std::int64_t amount);
    // More memory for work already admitted with `holder`, which it must outlive (a picture
    // of a print, say). It does not queue behind work waiting to start, which may be
    // waiting for the holder to end; it waits only until `amount` fits, and not at all
    // while the holder is the longest admitted work, so that work always finishes and
    // none waits for ever.
    Claim(const Claim& holder, std::int64_t amount);
    ~Claim();
    Claim(const Claim&) = delete;
    Claim& operator=(const Claim&) = delete;

   private:
    MemoryBudget& budget_;
    std::int64_t amount_;
    std::uint64_t work_;  // the ticket of the admitted work it belongs to
    bool admits_work_;    // made by the first constructor
  };

  // What the admitted work holds now. Only the tests read it: it is how they see that every
  // claim is counted and given back without timing the waits.
  std::int64_t in_use() const;

 private:
  bool fits(std::int64_t amount) const { return in_use_ + amount <= budget_; }

  const std::int64_t budget_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::int64_t in_use_ = 0;
  std::uint64_t next_ticket_ = 0;     // given to the next work that asks
  std::uint64_t serving_ = 0;         // the ticket whose turn it is
  std::set<std::uint64_t> admitted_;  // tickets of the work admitted and not yet ended
};

}  // namespace labeld
