#pragma once
// One request in, one answer out: routing, the login guard, HEAD and OPTIONS, the error
// pages and the answer to a handler's failure. No socket involved.

#include <exception>
#include <functional>
#include <optional>

#include "http/message.hpp"
#include "http/router.hpp"

namespace labeld::http {

// Runs before the handler of a route marked for login (never for OPTIONS). Returns the
// answer that refuses the request, or nothing to let the handler run.
using LoginGuard = std::function<std::optional<Response>(const Request&)>;

// Reads the request's body into it once the handler is to run; false when the exchange
// ended instead (the body could not be had, and the reader dealt with the connection).
using BodyReader = std::function<bool(Request& request)>;

// What the server runs for a request whose head is read: answer_before_body; then, for a
// method whose body is never read (GET, HEAD) but that came with one, run_handler at once,
// the body left unread (and out of `request`); else `read_body`, then run_handler. Nothing
// when `read_body` ended the exchange. HEAD gets the GET answer with its body still in
// place; the sender leaves the body out. A handler's failure is logged as
// "Exception on {path} [{method}]" and answered with the 500 page. A route marked for
// login with no guard given is refused the same way rather than served unguarded.
std::optional<Response> handle_request(const Router& router, const LoginGuard& login_guard, Request& request,
                                       bool has_body, const BodyReader& read_body);

// The answer that the head of `request`, routed to `lookup`, already decides, so that no
// body need be read for it: no route (404), a wrong method (405), OPTIONS, or a login the
// guard refuses. Nothing when the route's handler is to run, its login (if it has one) checked.
std::optional<Response> answer_before_body(const RouteLookup& lookup, const LoginGuard& login_guard,
                                           const Request& request);

// Runs the handler of the route `lookup` found for `request`, with the answer to its
// failure. Only for a request that answer_before_body let through.
Response run_handler(const RouteLookup& lookup, const Request& request);

// Logs the failure of the request's handler and gives the 500 page.
Response failure_answer(const Request& request, const std::exception& failure);

}  // namespace labeld::http
