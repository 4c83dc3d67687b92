#pragma once
// The values the deployment supplies: the administrator's password, the secret key and,
// where the defaults do not suit, the time-outs.

#include <chrono>
#include <filesystem>
#include <string>

namespace labeld::service {

inline constexpr const char* PASSWORD_ENV = "LABELD_ADMIN_PASSWORD";
inline constexpr const char* SECRET_KEY_ENV = "LABELD_SECRET_KEY";
inline constexpr const char* PASSWORD_FILE = "admin_password";
inline constexpr const char* READ_TIMEOUT_ENV = "LABELD_READ_TIMEOUT_MS";
inline constexpr const char* PRINTER_STOP_TIMEOUT_ENV = "LABELD_PRINTER_STOP_TIMEOUT_MS";
// A day: longer time-outs would only hide a stuck client or printer.
inline constexpr std::chrono::milliseconds LONGEST_TIMEOUT = std::chrono::hours(24);

// The password from LABELD_ADMIN_PASSWORD; without it, the content of `password_file`,
// which is created (mode 0600, random) when missing. Only the file's path is ever logged.
// Throws std::runtime_error when the file can be neither read nor created.
std::string admin_password(const std::filesystem::path& password_file = PASSWORD_FILE);

// LABELD_SECRET_KEY, or a random key made anew at each start.
std::string secret_key();

// The time-out in the environment variable `name`, whole milliseconds from 1 up to
// LONGEST_TIMEOUT; `fallback` when the variable is unset or empty. Throws
// std::runtime_error naming the variable when it holds anything else.
std::chrono::milliseconds timeout_setting(const char* name, std::chrono::milliseconds fallback);

}  // namespace labeld::service
