#include "service/auth.hpp"

#include <algorithm>
#include <cctype>
#include <functional>
#include <map>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "service/password_hash.hpp"

namespace labeld::service {
namespace {

// User name to password hash. Written once by set_up_auth before any request thread
// exists, then only read, so it needs no lock.
std::map<std::string, std::string, std::less<>> USERS;

// Scheme names are case-insensitive (RFC 9110, 11.1). Any other scheme carries something
// else than a user name and password, so decoding it as Basic would accept what was never a login.
bool is_basic_scheme(std::string_view scheme) {
  constexpr std::string_view BASIC = "basic";
  return scheme.size() == BASIC.size() && std::equal(scheme.begin(), scheme.end(), BASIC.begin(), [](char a, char b) {
           return std::tolower(static_cast<unsigned char>(a)) == b;
         });
}

}  // namespace

void set_up_auth(std::string_view admin_password) {
  USERS = {{std::string(ADMIN_USER_NAME), generate_password_hash(admin_password)}};
}

std::optional<std::string> verify_password(std::string_view username, std::string_view password) {
  const auto user = USERS.find(username);
  if (user == USERS.end() || !check_password_hash(user->second, password)) {
    return std::nullopt;
  }
  return std::string(username);
}

std::optional<Credentials> parse_basic_credentials(std::string_view header_value) {
  const std::size_t blank = header_value.find(' ');
  if (blank == std::string_view::npos || !is_basic_scheme(header_value.substr(0, blank))) {
    return std::nullopt;
  }
  const Base64Result decoded = lenient_base64_decode(header_value.substr(blank + 1), HighBytes::skip);
  if (decoded.status != Base64Status::ok) {
    return std::nullopt;
  }
  const std::string_view text = decoded.bytes;
  const std::size_t colon = text.find(':');
  if (colon == std::string_view::npos) {
    return std::nullopt;
  }
  const std::string_view username = text.substr(0, colon);
  const std::string_view password = text.substr(colon + 1);
  if (is_valid_utf8(username) && is_valid_utf8(password)) {
    return Credentials{std::string(username), std::string(password)};
  }
  return Credentials{latin1_to_utf8(username), latin1_to_utf8(password)};
}

http::Response unauthorized_response() {
  http::Response response;
  response.status = 401;
  response.headers = {
      {"Content-Type", "text/html; charset=utf-8"},
      {"WWW-Authenticate", "Basic realm=\"" + std::string(AUTH_REALM) + "\""},
  };
  response.body = "Unauthorized Access";
  return response;
}

std::optional<http::Response> check_login(const http::Request& request) {
  // Without usable credentials the check still runs, with an empty name and password.
  std::optional<Credentials> credentials;
  if (const auto header = request.header("Authorization")) {
    credentials = parse_basic_credentials(*header);
  }
  const Credentials offered = credentials.value_or(Credentials{});
  if (!verify_password(offered.username, offered.password)) {
    return unauthorized_response();
  }
  return std::nullopt;
}

}  // namespace labeld::service
