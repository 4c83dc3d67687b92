#include "service/auth.hpp"

#include <algorithm>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "service/login_throttle.hpp"
#include "service/password_hash.hpp"
#include "service/verified_logins.hpp"

namespace labeld::service {
namespace {

using namespace std::chrono_literals;

// Long enough that a session of designing and printing checks its password once, short
// enough that a browser left open is asked again before long.
constexpr auto VERIFIED_LOGIN_LIFETIME = 5min;
// There is one account, so the browsers of all its users send one header or a few.
constexpr std::size_t VERIFIED_LOGINS_KEPT = 16;

// One check at a time is about 37 logins a second on the board, far more than its few
// people need, and it leaves the other cores to the logged-in. A few typing slips cost
// nothing; a guesser is down to a guess every 5 minutes within quarter of an hour.
constexpr LoginThrottle::Limits LOGIN_LIMITS{
    .checks_at_once = 1,
    .free_failures = 5,
    .first_pause = 1s,
    .longest_pause = 5min,
    .forget_after = 15min,
    .addresses = 4096,
};

// User name to password hash. Written once by set_up_auth before any request thread
// exists, then only read, so it needs no lock.
std::map<std::string, std::string, std::less<>> USERS;

// Made by set_up_auth with the table, so a restart forgets both.
struct LoginMemory {
  VerifiedLogins verified{VERIFIED_LOGIN_LIFETIME, VERIFIED_LOGINS_KEPT};
  LoginThrottle throttle{LOGIN_LIMITS};
};
std::unique_ptr<LoginMemory> LOGINS;

// Scheme names are case-insensitive (RFC 9110, 11.1). Any other scheme carries something
// else than a user name and password, so decoding it as Basic would accept what was never a login.
bool is_basic_scheme(std::string_view scheme) { return http::same_ignoring_case(scheme, "Basic"); }

}  // namespace

void set_up_auth(std::string_view admin_password) {
  USERS = {{std::string(ADMIN_USER_NAME), generate_password_hash(admin_password)}};
  LOGINS = std::make_unique<LoginMemory>();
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

http::Response paused_login_response(std::chrono::steady_clock::duration retry_after) {
  const auto seconds = std::max<std::int64_t>(1, std::chrono::ceil<std::chrono::seconds>(retry_after).count());
  http::Response response;
  response.status = 429;
  response.headers = {
      {"Content-Type", "text/plain; charset=utf-8"},
      {"Retry-After", std::to_string(seconds)},
  };
  response.body = "Too many wrong passwords from this address. Try again in " + std::to_string(seconds) + " s.";
  return response;
}

std::optional<http::Response> check_login(const http::Request& request) {
  const std::optional<std::string_view> header = request.header("Authorization");
  if (header && LOGINS->verified.contains(*header, std::chrono::steady_clock::now())) {
    return std::nullopt;
  }
  // Without usable credentials the check still runs, with an empty name and password.
  std::optional<Credentials> credentials;
  if (header) {
    credentials = parse_basic_credentials(*header);
  }
  const Credentials offered = credentials.value_or(Credentials{});
  // An unknown name costs no hashing, so it needs no turn.
  if (!USERS.contains(offered.username)) {
    return unauthorized_response();
  }
  const LoginThrottle::Verdict verdict = LOGINS->throttle.run_check(request.client_address, [&] {
    // A page's parallel requests with a new header queue behind one another here; those after
    // the first find its pass remembered and skip the hashing.
    return LOGINS->verified.contains(*header, std::chrono::steady_clock::now()) ||
           verify_password(offered.username, offered.password).has_value();
  });
  switch (verdict.kind) {
    case LoginThrottle::Verdict::Kind::passed:
      LOGINS->verified.remember(*header, std::chrono::steady_clock::now());
      return std::nullopt;
    case LoginThrottle::Verdict::Kind::paused:
      return paused_login_response(verdict.retry_after);
    case LoginThrottle::Verdict::Kind::failed:
      break;
  }
  return unauthorized_response();
}

}  // namespace labeld::service
