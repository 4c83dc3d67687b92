#include "http/request_handler.hpp"

#include <stdexcept>
#include <string>

#include "http/error_page.hpp"
#include "print_queue/log.hpp"

namespace labeld::http {

namespace {

std::string allow_header(const std::vector<std::string>& methods) {
  std::string joined;
  for (const std::string& method : methods) {
    if (!joined.empty()) joined += ", ";
    joined += method;
  }
  return joined;
}

Response run_route(const Route& route, const LoginGuard& login_guard, const Request& request, const PathParams& params) {
  if (route.login) {
    if (!login_guard) throw std::logic_error("route " + route.endpoint + " needs a login guard and none was given");
    if (auto refusal = login_guard(request)) return std::move(*refusal);
  }
  return route.handler(request, params);
}

}  // namespace

Response failure_answer(const Request& request, const std::exception& failure) {
  log::error_with_failure("Exception on " + request.path + " [" + request.method + "]", failure);
  return error_page(500);
}

Response handle_request(const Router& router, const LoginGuard& login_guard, const Request& request) {
  const RouteLookup lookup = router.find(request.path, request.method);
  if (lookup.allowed.empty()) return error_page(404);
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
  try {
    return run_route(*lookup.route, login_guard, request, lookup.params);
  } catch (const std::exception& failure) {
    return failure_answer(request, failure);
  } catch (...) {
    return failure_answer(request, std::runtime_error("a failure that is not a std::exception"));
  }
}

}  // namespace labeld::http
