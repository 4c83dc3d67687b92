#pragma once
// The two values the deployment supplies: the administrator's password and the secret key.

#include <filesystem>
#include <string>

namespace labeld::service {

inline constexpr const char* PASSWORD_ENV = "LABELD_ADMIN_PASSWORD";
inline constexpr const char* SECRET_KEY_ENV = "LABELD_SECRET_KEY";
inline constexpr const char* PASSWORD_FILE = "admin_password";

// The password from LABELD_ADMIN_PASSWORD; without it, the content of `password_file`,
// which is created (mode 0600, random) when missing. Only the file's path is ever logged.
// Throws std::runtime_error when the file can be neither read nor created.
std::string admin_password(const std::filesystem::path& password_file = PASSWORD_FILE);

// LABELD_SECRET_KEY, or a random key made anew at each start.
std::string secret_key();

}  // namespace labeld::service
