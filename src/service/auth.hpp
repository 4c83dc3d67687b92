#pragma once
// HTTP Basic authentication of the one administrator account. Nothing is kept between
// requests: every request to a protected route carries and proves its credentials.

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

// Builds the user table: the administrator with a new salted hash of `admin_password`.
// Call once at start-up, before the server accepts requests; request threads only read
// the table afterwards. Throws std::runtime_error when the random source fails.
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

// The guard in front of a protected route's handler: nothing when the handler may run,
// otherwise the 401 answer to send instead. Runs on the request's thread.
std::optional<http::Response> check_login(const http::Request& request);

}  // namespace labeld::service
