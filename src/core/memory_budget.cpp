/*
 * Admits work by ticket under one mutex: the first constructor takes the next ticket and waits
 * until that ticket is served and its amount fits or nothing is held. The second adds to an
 * admitted work's hold. The destructor gives the amount back and wakes every waiter.
 */
#include "core/memory_budget.hpp"

#include <algorithm>

namespace labeld {

MemoryBudget::Claim::Claim(MemoryBudget& budget, std::int64_t amount)
    : budget_(budget), amount_(std::max<std::int64_t>(0, amount)), admits_work_(true) {
  std::unique_lock lock(budget.mutex_);
  work_ = budget.next_ticket_++;
  // Strict order of asking: large work is not overtaken for ever by small work.
  budget.changed_.wait(lock, [&] { return work_ == budget.serving_ && (budget.in_use_ == 0 || budget.fits(amount_)); });
  budget.in_use_ += amount_;
  budget.admitted_.insert(work_);
  // Moving serving_ on lets the waiter with the next ticket pass its turn test, which is why every
  // waiter is woken here.
  ++budget.serving_;
  budget.changed_.notify_all();
}

MemoryBudget::Claim::Claim(const Claim& holder, std::int64_t amount)
    : budget_(holder.budget_), amount_(std::max<std::int64_t>(0, amount)), work_(holder.work_), admits_work_(false) {
  std::unique_lock lock(budget_.mutex_);
  // admitted_ still holds the holder's ticket, so it is not empty, and begin() is the oldest
  // admitted work.
  budget_.changed_.wait(lock, [&] { return budget_.fits(amount_) || *budget_.admitted_.begin() == work_; });
  budget_.in_use_ += amount_;
}

MemoryBudget::Claim::~Claim() {
  {
    const std::lock_guard lock(budget_.mutex_);
    budget_.in_use_ -= amount_;
    if (admits_work_) budget_.admitted_.erase(work_);
  }
  budget_.changed_.notify_all();
}

std::int64_t MemoryBudget::in_use() const {
  const std::lock_guard lock(mutex_);
  return in_use_;
}

}  // namespace labeld
