/*
 * Raises the process's open-file limit and derives from it how many connections to hold.
 */
#include "http/open_file_limit.hpp"

#include <sys/resource.h>

#include <algorithm>

namespace labeld::http {

namespace {

// However low the limit, a few clients are still served.
constexpr std::size_t MIN_CONNECTIONS = 16;

std::size_t soft_limit() {
  rlimit limit{};
  // A failing getrlimit or an unlimited soft limit counts as 1 << 20 descriptors.
  if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return 1u << 20;
  return static_cast<std::size_t>(limit.rlim_cur);
}

}  // namespace

std::size_t raise_open_file_limit() {
  rlimit limit{};
  if (::getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
    limit.rlim_cur = limit.rlim_max;
    ::setrlimit(RLIMIT_NOFILE, &limit);
  }
  return soft_limit();
}

std::size_t connection_capacity() {
  const std::size_t soft = soft_limit();
  // A soft limit of 1024 leaves 896, one of 100 gives 0 and is raised to 16, and 1 << 20 is capped
  // at 4096.
  return std::clamp(soft > DESCRIPTOR_RESERVE ? soft - DESCRIPTOR_RESERVE : 0, MIN_CONNECTIONS, MAX_CONNECTIONS);
}

}  // namespace labeld::http
