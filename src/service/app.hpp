#pragma once
// The entry of the service: start-up in its fixed order, the handlers of the route table
// (routes.hpp), the server run.

#include <filesystem>
#include <string>

namespace labeld::service {

inline constexpr int SERVICE_PORT = 5000;

// The folder of the running executable, symbolic links resolved.
std::filesystem::path program_directory();

// Runs the service until SIGINT or SIGTERM; returns the process's exit status (0 after
// either, 1 when the start-up fails, with a diagnostic on standard error).
int run_service();

}  // namespace labeld::service
