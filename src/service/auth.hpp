#pragma once
// HTTP Basic authentication of the one administrator account. Every request to a protected
// route carries its credentials; a header whose check passed is remembered for a few minutes
// (verified_logins.hpp), and password checks are rationed (login_throttle.hpp).

#include <chrono>
#include <optional>
#include <string>
#include <string_view>

#include "http/message.hpp"

namespace labeld::service {

inline constexpr std::string_view ADMIN_USER_NAME = "admin";
inline constexpr std::string_view AUTH_REALM = "Authentication Required";

struct Credentials {
  std::string username;  // UTF-8
  std::string password;  // UTF-8
};

// Builds the user table: the administrator with a new salted hash of `admin_password`,
// and forgets every remembered login and every address's failures. Call once at start-up,
// before the server accepts requests; request threads only read the table afterwards.
// Throws std::runtime_error when the random source fails.
void set_up_auth(std::string_view admin_password);

// `username` when it names a user of the table (exact comparison) and `password` is that
// user's; nothing otherwise. Unknown names are refused without hashing. Logs nothing.
std::optional<std::string> verify_password(std::string_view username, std::string_view password);

// The credentials of an "Authorization" header value: the scheme "Basic" in any case, a
// blank, then base64 of "user:password" with its padding (other characters skipped). Both parts are
// read as UTF-8, or both as Latin-1 when either is not valid UTF-8.
std::optional<Credentials> parse_basic_credentials(std::string_view header_value);

// 401 "Unauthorized Access" with the Basic challenge of AUTH_REALM.
http::Response unauthorized_response();

// 429 for an address whose password checks are paused, with Retry-After in whole seconds.
http::Response paused_login_response(std::chrono::steady_clock::duration retry_after);

// The guard in front of a protected route's handler: nothing when the handler may run,
// otherwise the answer to send instead: 401, or 429 while the client's address is paused
// after repeated wrong passwords. Runs on the request's thread; may wait while other
// password checks run.
std::optional<http::Response> check_login(const http::Request& request);

}  // namespace labeld::service
