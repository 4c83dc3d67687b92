#pragma once
// How many connections the process can hold open, from its open-file limit.

#include <cstddef>

namespace labeld::http {

// Descriptors kept back from connections for what answering them needs: the log, the
// printer device, files being sent, history being written, the camera, libraries.
inline constexpr std::size_t DESCRIPTOR_RESERVE = 128;

// However high the open-file limit, no more connections than this are held: each holds a
// thread (about 14 KiB resident while it waits), and the board has little memory.
inline constexpr std::size_t MAX_CONNECTIONS = 4096;

// Raises the soft open-file limit to the hard one: a service manager's default of 1024
// would otherwise be used up by a thousand idle clients. Returns the soft limit now in
// force; a limit that cannot be raised is kept as it is.
std::size_t raise_open_file_limit();

// The connections the server may hold open at once under the current soft limit, at most
// MAX_CONNECTIONS.
std::size_t connection_capacity();

}  // namespace labeld::http
