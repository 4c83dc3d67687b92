#pragma once
// Work larger than the whole memory budget runs alone; but work larger than the machine
// would not finish at all, and the kernel would kill the service with it. Such work is
// refused before it starts.

#include <cstdint>
#include <string_view>

namespace labeld::renderer {

// Kept aside for everything besides the one largest piece of work: what the service's
// other bounds let it hold at once (request bodies 128 MiB, the print queue 16 MiB, designs
// being parsed 16 MiB) and its own idle size and connections, about 32 MiB.
inline constexpr std::int64_t RESERVED_BESIDES_WORK_BYTES = std::int64_t{192} << 20;

// This machine's physical memory in bytes; the largest int64 when it cannot be told.
std::int64_t physical_memory_bytes();

// Throws a failure of the general kind, naming both figures, when `what` (say "the
// picture"), estimated to hold `estimated_bytes`, does not fit in `machine_bytes` less
// RESERVED_BESIDES_WORK_BYTES.
void refuse_beyond_machine(std::string_view what, std::int64_t estimated_bytes,
                           std::int64_t machine_bytes = physical_memory_bytes());

}  // namespace labeld::renderer
