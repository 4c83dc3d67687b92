#pragma once
// Work larger than the whole memory budget runs alone; but work larger than the machine
// would not finish at all, and the kernel would kill the service with it. Such work is
// refused before it starts.

#include <cstdint>
#include <string_view>

#include "core/memory_limits.hpp"

namespace labeld::renderer {

// This machine's physical memory in bytes; the largest int64 when it cannot be told.
std::int64_t physical_memory_bytes();

// What the service may use: the lower of the physical memory and its control group's
// limit, read once.
std::int64_t machine_memory_bytes();

// The budgets for this machine (memory_limits.hpp).
const MemoryLimits& machine_memory_limits();

// Throws a failure of the general kind, naming both figures, when `what` (say "the
// picture"), estimated to hold `estimated_bytes`, does not fit in `machine_bytes` less
// what the service keeps for everything besides its one largest piece of work.
void refuse_beyond_machine(std::string_view what, std::int64_t estimated_bytes,
                           std::int64_t machine_bytes = machine_memory_bytes());

}  // namespace labeld::renderer
