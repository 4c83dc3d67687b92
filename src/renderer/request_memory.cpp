/*
 * Counts a request's buffers against its admission. charge adds the bytes to the shared atomic
 * total before testing it against the machine's limit, and takes the addition back if that test
 * refuses it. It then books the same bytes as a budget claim owned by the returned MemoryCharge.
 * Destroying or overwriting a charge frees the claim and subtracts the bytes, so the total follows
 * the buffers that are alive.
 */
#include "renderer/request_memory.hpp"

#include <utility>

#include "renderer/machine_memory.hpp"

namespace labeld::renderer {

MemoryCharge::MemoryCharge(RequestMemory* memory, std::int64_t bytes, std::unique_ptr<MemoryBudget::Claim> claim)
    : memory_(memory), bytes_(bytes), claim_(std::move(claim)) {}

MemoryCharge::MemoryCharge(MemoryCharge&& other) noexcept
    : memory_(std::exchange(other.memory_, nullptr)),
      bytes_(std::exchange(other.bytes_, 0)),
      claim_(std::move(other.claim_)) {}

MemoryCharge& MemoryCharge::operator=(MemoryCharge&& other) noexcept {
  if (this != &other) {
    give_back();
    memory_ = std::exchange(other.memory_, nullptr);
    bytes_ = std::exchange(other.bytes_, 0);
    claim_ = std::move(other.claim_);
  }
  return *this;
}

MemoryCharge::~MemoryCharge() { give_back(); }

void MemoryCharge::give_back() {
  // The claim is freed before the bytes are subtracted. A moved-from or empty charge has memory_
  // null and bytes_ 0, so giving it back again changes nothing.
  claim_.reset();
  if (memory_ != nullptr) memory_->held_ -= bytes_;
  memory_ = nullptr;
  bytes_ = 0;
}

RequestMemory::RequestMemory(const MemoryBudget::Claim& admitted, std::int64_t admitted_bytes,
                             std::int64_t machine_bytes)
    : admitted_(admitted), machine_bytes_(machine_bytes), held_(admitted_bytes) {}

MemoryCharge RequestMemory::charge(std::string_view what, std::int64_t bytes) {
  // Counted first, so that elements drawn side by side see each other's share.
  const std::int64_t needed = held_ += bytes;
  try {
    refuse_beyond_machine(what, needed, machine_bytes_);
  } catch (...) {
    held_ -= bytes;
    throw;
  }
  MemoryCharge charge(this, bytes, nullptr);
  // Taken only once charge owns the bytes, so a throw while the claim is made gives them back
  // through charge's destructor.
  charge.claim_ = std::make_unique<MemoryBudget::Claim>(admitted_, bytes);
  return charge;
}

MemoryCharge charge_memory(RequestMemory* memory, std::string_view what, std::int64_t bytes) {
  if (memory != nullptr) return memory->charge(what, bytes);
  // Without a request, only the machine check applies, and it is given this buffer's bytes alone,
  // not a running total.
  refuse_beyond_machine(what, bytes);
  return {};
}

}  // namespace labeld::renderer
