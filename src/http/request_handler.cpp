/*
 * Turns a routed request into an answer. handle_request first asks answer_before_body whether the
 * head alone decides the answer. It then runs the handler either without the body or after
 * read_body. answering_failures wraps the guard and the handler, so anything they throw becomes
 * the logged 500 page.
 */
#include "http/request_handler.hpp"

#include <stdexcept>
#include <string>

#include "http/error_page.hpp"
#include "log/log.hpp"

namespace labeld::http {

namespace {

// For example, {"GET", "HEAD"} gives "GET, HEAD".
std::string allow_header(const std::vector<std::string>& methods) {
  std::string joined;
  for (const std::string& method : methods) {
    if (!joined.empty()) joined += ", ";
    joined += method;
  }
  return joined;
}

// The step's answer, or the 500 page when it fails.
template <class Step>
auto answering_failures(const Request& request, Step step) -> decltype(step()) {
  try {
    return step();
  } catch (const std::exception& failure) {
    return failure_answer(request, failure);
  } catch (...) {
    // A thrown value that is no std::exception is logged under a runtime_error made for it.
    return failure_answer(request, std::runtime_error("a failure that is not a std::exception"));
  }
}

// Only these methods carry a body that handlers read; any other request's body is left unread.
bool body_is_read(const Request& request) { return request.method != "GET" && request.method != "HEAD"; }

}  // namespace

Response failure_answer(const Request& request, const std::exception& failure) {
  log::error_with_failure("Exception on " + request.path + " [" + request.method + "]", failure);
  return error_page(500);
}

std::optional<Response> answer_before_body(const RouteLookup& lookup, const LoginGuard& login_guard,
                                           const Request& request) {
  // An empty list of allowed methods is answered as an unknown path, 404.
  if (lookup.allowed.empty()) return error_page(404);
  // OPTIONS is answered before the method check, with 200 and the Allow list, even where no route
  // takes OPTIONS itself.
  if (request.method == "OPTIONS") {
    Response answer;
    answer.headers.emplace_back("Allow", allow_header(lookup.allowed));
    return answer;
  }
  if (lookup.route == nullptr) {
    Response refusal = error_page(405);
    refusal.headers.emplace_back("Allow", allow_header(lookup.allowed));
    return refusal;
  }
  // Routes without login skip the guard. For the rest, whatever the guard gives, a refusal or
  // nothing, is returned as it stands, and a thrown failure becomes the 500 page.
  if (!lookup.route->login) return std::nullopt;
  return answering_failures(request, [&] {
    if (!login_guard) {
      throw std::logic_error("route " + lookup.route->endpoint + " needs a login guard and none was given");
    }
    return login_guard(request);
  });
}

Response run_handler(const RouteLookup& lookup, const Request& request) {
  if (lookup.route == nullptr) return error_page(404);
  return answering_failures(request, [&] { return lookup.route->handler(request, lookup.params); });
}

std::optional<Response> handle_request(const Router& router, const LoginGuard& login_guard, Request& request,
                                       bool has_body, const BodyReader& read_body) {
  const RouteLookup lookup = router.find(request.path, request.method);
  if (auto early = answer_before_body(lookup, login_guard, request)) return early;
  // A GET or HEAD that came with a body is handled without it; every other request, with or
  // without a body, goes through read_body first.
  if (has_body && !body_is_read(request)) {
    request.body.clear();
    return run_handler(lookup, request);
  }
  if (!read_body(request)) return std::nullopt;
  return run_handler(lookup, request);
}

}  // namespace labeld::http
