/*
 * Supplies the administrator password and the secret key, each taken first from its environment
 * variable when that is set and non-empty. Without the variable, the password comes from a file:
 * when the file is missing, a random one is generated and the file is created exclusively with
 * mode 0600. If another start created the file first, that file's content is read instead. The
 * secret key has no file, so without its variable each start makes a new random one.
 */
#include "service/settings.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <system_error>

#include "log/log.hpp"
#include "service/password_hash.hpp"

namespace labeld::service {
namespace {

constexpr std::size_t GENERATED_PASSWORD_LENGTH = 24;

std::string read_password_file(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read the password file " + path.string());
  std::ostringstream content;
  content << in.rdbuf();
  std::string password = content.str();
  // An editor's final line end is not part of the password.
  while (!password.empty() && (password.back() == '\n' || password.back() == '\r')) password.pop_back();
  if (password.empty()) throw std::runtime_error("the password file " + path.string() + " is empty");
  return password;
}

// Creates the file only if it does not exist yet, so two starts never overwrite each other.
bool create_password_file(const std::filesystem::path& path, const std::string& password) {
  // O_EXCL makes creation fail with EEXIST when another process made the file after the exists
  // check; returning false then sends the caller to read that file.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
  if (fd < 0) {
    if (errno == EEXIST) return false;
    throw std::system_error(errno, std::generic_category(), "cannot create " + path.string());
  }
  const std::string content = password + "\n";
  const bool written = ::write(fd, content.data(), content.size()) == static_cast<ssize_t>(content.size());
  const bool closed = ::close(fd) == 0;
  // A partly written file would hold a cut-off password, so it is removed before throwing and the
  // next start generates it anew.
  if (!written || !closed) {
    std::filesystem::remove(path);
    throw std::runtime_error("cannot write " + path.string());
  }
  return true;
}

}  // namespace

std::string admin_password(const std::filesystem::path& password_file) {
  if (const char* from_env = std::getenv(PASSWORD_ENV); from_env != nullptr && *from_env != '\0') {
    return from_env;
  }
  if (!std::filesystem::exists(password_file)) {
    const std::string generated = random_alphanumeric(GENERATED_PASSWORD_LENGTH);
    if (create_password_file(password_file, generated)) {
      log::warning("No administrator password was set; a new one was written to " +
                   std::filesystem::absolute(password_file).string() + " (readable by this user only).");
      return generated;
    }
  }
  return read_password_file(password_file);
}

std::string secret_key() {
  if (const char* from_env = std::getenv(SECRET_KEY_ENV); from_env != nullptr && *from_env != '\0') {
    return from_env;
  }
  return random_alphanumeric(32);
}

}  // namespace labeld::service
