/*
 * Checks handle_request, which takes a request whose head is read, finds its route, and either
 * answers it itself, refuses it through the login guard, or reads the body and runs the handler.
 * OPTIONS, an unknown path and a wrong method are answered before the guard runs; a handler that
 * throws becomes a logged 500. The fixture registers five routes and counts runs of two handlers
 * and of the guard.
 */
#include "http/request_handler.hpp"

#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "http/error_page.hpp"
#include "support/log_capture.hpp"
#include "text_response.hpp"

namespace labeld::http {
namespace {

using testing_support::text_response;

Request request(std::string method, std::string path, Headers headers = {}) {
  Request r;
  r.method = std::move(method);
  // target and path are the same string: these requests carry no query.
  r.target = path;
  r.path = std::move(path);
  r.version = "HTTP/1.1";
  r.headers = std::move(headers);
  r.client_address = "127.0.0.1";
  return r;
}

class RequestHandlerTest : public testing::Test {
 protected:
  RequestHandlerTest() {
    // The fields read as methods, path pattern, name, whether a login is needed, and handler;
    // <task_id> reaches the handler as the first path parameter's value, so /reprint/t1 answers
    // "queued t1".
    router_.add({{"GET"}, "/reprint/<task_id>", "reprint_task", true, [this](const Request&, const PathParams& p) {
                   ++handler_runs_;
                   return text_response("queued " + p.at(0).second);
                 }});
    router_.add({{"POST"}, "/print", "print", true, [this](const Request&, const PathParams&) {
                   ++handler_runs_;
                   return text_response("printed");
                 }});
    router_.add({{"GET"}, "/open", "open", false, [](const Request& r, const PathParams&) {
                   return text_response("open" + r.body);
                 }});
    router_.add(
        {{"POST"}, "/echo", "echo", true, [](const Request& r, const PathParams&) { return text_response(r.body); }});
    router_.add({{"GET"}, "/boom", "boom", false, [](const Request&, const PathParams&) -> Response {
                   throw std::runtime_error("disk on fire");
                 }});
    // The guard returns nothing to let a request through and a 401 answer to refuse it; looking up
    // "authorization" finds the "Authorization" header the tests send, so the lookup ignores case.
    guard_ = [this](const Request& r) -> std::optional<Response> {
      ++guard_runs_;
      if (r.header("authorization") == "ok") return std::nullopt;
      Response refusal = text_response("Unauthorized Access");
      refusal.status = 401;
      return refusal;
    };
  }

  // What the server runs for a request that comes with its body, if any, already read.
  Response handle(Request r, const LoginGuard& guard) {
    const bool has_body = !r.body.empty();
    // The reader always succeeds and leaves the body as set, so an answer always comes back and
    // can be dereferenced.
    return *handle_request(router_, guard, r, has_body, [](Request&) { return true; });
  }
  Response handle(const Request& r) { return handle(r, guard_); }

  Router router_;
  LoginGuard guard_;
  int handler_runs_ = 0;
  int guard_runs_ = 0;
};

TEST_F(RequestHandlerTest, HeadRunsTheGetHandlerBehindItsLoginAndKeepsTheBody) {
  const Response answer = handle(request("HEAD", "/reprint/t1", {{"Authorization", "ok"}}));
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "queued t1");  // left out by the sender, but its length is announced
  EXPECT_EQ(handler_runs_, 1);
  EXPECT_EQ(guard_runs_, 1);

  EXPECT_EQ(handle(request("HEAD", "/reprint/t1")).status, 401);
  EXPECT_EQ(handler_runs_, 1);
}

TEST_F(RequestHandlerTest, OptionsIsAnsweredWithoutLoginOrHandler) {
  struct Case {
    const char* path;
    const char* allow;
  };
  // Allow lists the route's methods sorted, with HEAD added for the GET route and OPTIONS for both
  // routes.
  for (const Case& c : {Case{"/reprint/t1", "GET, HEAD, OPTIONS"}, Case{"/print", "OPTIONS, POST"}}) {
    const Response answer = handle(request("OPTIONS", c.path));
    EXPECT_EQ(answer.status, 200) << c.path;
    EXPECT_EQ(answer.body, "") << c.path;
    EXPECT_EQ(find_header(answer.headers, "Allow"), c.allow) << c.path;
  }
  EXPECT_EQ(handler_runs_, 0);
  EXPECT_EQ(guard_runs_, 0);
  EXPECT_EQ(handle(request("OPTIONS", "/nowhere")).status, 404);
}

TEST_F(RequestHandlerTest, WrongMethodGets405WithAllowAndUnknownPathGets404) {
  const Response wrong = handle(request("GET", "/print", {{"Authorization", "ok"}}));
  EXPECT_EQ(wrong.status, 405);
  EXPECT_EQ(wrong.body, error_page(405).body);
  EXPECT_EQ(find_header(wrong.headers, "Allow"), "OPTIONS, POST");

  const Response missing = handle(request("GET", "/reprint/"));
  EXPECT_EQ(missing.status, 404);
  EXPECT_EQ(missing.body, error_page(404).body);
  // The guard never ran: a wrong method and an unknown path are settled before login.
  EXPECT_EQ(guard_runs_, 0);
}

TEST_F(RequestHandlerTest, HandlerFailureIsLoggedWithItsFailureAndAnswered500) {
  testing_support::LogCapture capture;
  const Response answer = handle(request("GET", "/boom"));
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(answer.body, error_page(500).body);
  const auto records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, log::Level::error);
  // The record names the path and method; the exception's text goes into failure.
  EXPECT_EQ(records[0].message, "Exception on /boom [GET]");
  EXPECT_NE(records[0].failure.find("disk on fire"), std::string::npos);

  EXPECT_EQ(handle(request("GET", "/open")).body, "open");  // and the next request is served
}

TEST_F(RequestHandlerTest, LoginRouteWithoutGuardIsRefusedNotServed) {
  testing_support::LogCapture capture;
  // An empty LoginGuard on a route that needs a login gives 500 and the handler does not run,
  // rather than serving the route unchecked.
  const Response answer = handle(request("GET", "/reprint/t1"), LoginGuard{});
  EXPECT_EQ(answer.status, 500);
  EXPECT_EQ(handler_runs_, 0);
}

// The body is read only once the head let the request through, and only for a method whose
// handler reads it; a GET's body is left unread and unseen. A reader that ended the exchange
// leaves nothing to send and no handler run.
TEST_F(RequestHandlerTest, TheBodyIsReadOnlyWhenItsHandlerIsToRun) {
  struct Case {
    const char* what;
    Request head;
    bool reader_ends_exchange;
    int reads;
    std::optional<std::string> answered;  // the answer's body; nothing when none is sent
  };
  // The GET case sets a body on the request, but the handler sees none: it answers "open", not
  // "openthe body", and the reader is not called. A refused login reads nothing and is answered
  // 401; a reader that returns false leaves no answer at all.
  const Case cases[] = {
      {"refused login", request("POST", "/echo"), false, 0, std::nullopt},
      {"let through", request("POST", "/echo", {{"Authorization", "ok"}}), false, 1, "the body"},
      {"GET with a body", request("GET", "/open"), false, 0, "open"},
      {"no room for the body", request("POST", "/echo", {{"Authorization", "ok"}}), true, 1, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Request r = c.head;
    r.body = "the body";
    int reads = 0;
    const std::optional<Response> answer = handle_request(router_, guard_, r, true, [&](Request& reading) {
      ++reads;
      if (c.reader_ends_exchange) return false;
      reading.body = "the body";
      return true;
    });
    EXPECT_EQ(reads, c.reads);
    if (c.reader_ends_exchange) {
      EXPECT_FALSE(answer);
    } else {
      ASSERT_TRUE(answer);
      if (c.answered)
        EXPECT_EQ(answer->body, *c.answered);
      else
        EXPECT_EQ(answer->status, 401);
    }
  }
}

}  // namespace
}  // namespace labeld::http
