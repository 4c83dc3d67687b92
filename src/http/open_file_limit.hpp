#pragma once
// How many connections the process can hold open, from its open-file limit.

#include <cstddef>

namespace labeld::http {

// Descriptors kept back from connections for what answering them needs: the log, the
// printer device, files being sent, history being written, the camera, libraries.
inline constexpr std::size_t DESCRIPTOR_RESERVE = 128;

// Raises the soft open-file limit to the hard one: a service manager's default of 1024
// would otherwise be used up by a thousand idle clients. Returns the soft limit now in
// force; a limit that cannot be raised is kept as it is.
std::size_t raise_open_file_limit();

// The connections the server may hold open at once under the current soft limit.
std::size_t connection_capacity();

}  // namespace labeld::http
