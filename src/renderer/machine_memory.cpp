/*
 * Finds how much memory the service may use, the lower of physical memory and the control group's
 * limit, each worked out on first call and kept in a function-local static, and refuses work whose
 * estimate exceeds the room left for the largest piece of work.
 */
#include "renderer/machine_memory.hpp"

#include <unistd.h>

#include <algorithm>
#include <limits>
#include <optional>
#include <stdexcept>
#include <string>

#include "core/text_form.hpp"
#include "renderer/cgroup_memory.hpp"

namespace labeld::renderer {

namespace {

// Rounds up to whole mebibytes, so 1 byte shows as 1 MiB and no figure reads smaller than it is.
std::string mebibytes(std::int64_t bytes) { return text_form((bytes + MEMORY_MIB - 1) / MEMORY_MIB) + " MiB"; }

}  // namespace

std::int64_t physical_memory_bytes() {
  static const std::int64_t bytes = [] {
    const long pages = ::sysconf(_SC_PHYS_PAGES);
    const long page_size = ::sysconf(_SC_PAGESIZE);
    // Memory that cannot be told refuses nothing.
    if (pages <= 0 || page_size <= 0) return std::numeric_limits<std::int64_t>::max();
    return std::int64_t{pages} * page_size;
  }();
  return bytes;
}

std::int64_t machine_memory_bytes() {
  static const std::int64_t bytes = [] {
    const std::optional<std::int64_t> limit = cgroup_memory_limit();
    return limit ? std::min(*limit, physical_memory_bytes()) : physical_memory_bytes();
  }();
  return bytes;
}

const MemoryLimits& machine_memory_limits() {
  static const MemoryLimits limits = memory_limits_for(machine_memory_bytes());
  return limits;
}

void refuse_beyond_machine(std::string_view what, std::int64_t estimated_bytes, std::int64_t machine_bytes) {
  // The room comes from the limits for the given figure, not the cached ones, so a caller may pass
  // another machine size.
  const std::int64_t room = memory_limits_for(machine_bytes).largest_work;
  if (estimated_bytes <= room) return;
  throw std::runtime_error(std::string(what) + " needs about " + mebibytes(estimated_bytes) +
                           " of memory, and this machine has " + mebibytes(machine_bytes) + ", of which " +
                           mebibytes(machine_bytes - room) + " are kept for the rest of the service");
}

}  // namespace labeld::renderer
