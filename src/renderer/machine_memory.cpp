#include "renderer/machine_memory.hpp"

#include <unistd.h>

#include <limits>
#include <stdexcept>
#include <string>

#include "core/text_form.hpp"

namespace labeld::renderer {

namespace {

std::string mebibytes(std::int64_t bytes) { return text_form((bytes + (std::int64_t{1} << 20) - 1) >> 20) + " MiB"; }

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

void refuse_beyond_machine(std::string_view what, std::int64_t estimated_bytes, std::int64_t machine_bytes) {
  if (estimated_bytes <= machine_bytes - RESERVED_BESIDES_WORK_BYTES) return;
  throw std::runtime_error(std::string(what) + " needs about " + mebibytes(estimated_bytes) +
                           " of memory, and this machine has " + mebibytes(machine_bytes) + ", of which " +
                           mebibytes(RESERVED_BESIDES_WORK_BYTES) + " are kept for the rest of the service");
}

}  // namespace labeld::renderer
