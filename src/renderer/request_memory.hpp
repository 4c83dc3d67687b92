#pragma once
// The memory one print request holds, counted buffer by buffer before each is taken: the
// label and what is made from it are booked with the request's admission, and every
// element's images (its canvas, stretched, turned, cropped and scaled copies, and the
// working space of the filters) add theirs while they live. What a design makes, not what
// it declares, is so what the budget sees, whatever scale or size the design asks for.

#include <atomic>
#include <cstdint>
#include <memory>
#include <string_view>

#include "core/memory_budget.hpp"

namespace labeld::renderer {

class RequestMemory;

// One buffer's share of its request, given back when this is destroyed. Empty ones (of a
// render outside a request) hold nothing.
class MemoryCharge {
 public:
  MemoryCharge() = default;
  MemoryCharge(MemoryCharge&& other) noexcept;
  MemoryCharge& operator=(MemoryCharge&& other) noexcept;
  ~MemoryCharge();

 private:
  friend class RequestMemory;
  MemoryCharge(RequestMemory* memory, std::int64_t bytes, std::unique_ptr<MemoryBudget::Claim> claim);
  void give_back();

  RequestMemory* memory_ = nullptr;
  std::int64_t bytes_ = 0;
  std::unique_ptr<MemoryBudget::Claim> claim_;
};

class RequestMemory {
 public:
  // `admitted` is the request's admission among the large requests, which it must outlive,
  // booked for `admitted_bytes`. The request may hold what a machine of `machine_bytes`
  // leaves one piece of work (machine_memory.hpp).
  RequestMemory(const MemoryBudget::Claim& admitted, std::int64_t admitted_bytes, std::int64_t machine_bytes);
  RequestMemory(const RequestMemory&) = delete;
  RequestMemory& operator=(const RequestMemory&) = delete;

  // Before a buffer of `bytes` is taken. Throws a failure of the general kind naming what
  // the request would then need, with `what` (say "the stretched image of Image element
  // 0"), when that is beyond what the machine leaves it; otherwise adds the buffer to the admission, waiting
  // until the large requests' budget has room for it (the oldest request never waits).
  MemoryCharge charge(std::string_view what, std::int64_t bytes);

  // What the request holds now, its admission included.
  std::int64_t held() const { return held_.load(); }

 private:
  friend class MemoryCharge;

  const MemoryBudget::Claim& admitted_;
  const std::int64_t machine_bytes_;
  std::atomic<std::int64_t> held_;
};

// A charge to `memory`, or, for a render outside a request (null), nothing held: only
// work that this machine could not hold at all is refused.
MemoryCharge charge_memory(RequestMemory* memory, std::string_view what, std::int64_t bytes);

}  // namespace labeld::renderer
