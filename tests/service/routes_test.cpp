/*
 * Checks the service's route table through Router::find and Router::url_for. Each RoutingCase
 * gives a method and an already decoded path, and the endpoint, path variables and allowed methods
 * that find must report. An empty allowed list marks a path no route fits. A non-empty list with
 * no endpoint marks a path whose routes take other methods. The url_for tests build links from an
 * endpoint and its variables, and expect invalid_argument when the endpoint is unknown or the
 * variables do not match its pattern.
 */
#include "service/routes.hpp"

#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace labeld::service {
namespace {

using http::PathParams;
using http::Request;
using http::Response;
using http::RouteLookup;
using http::Router;

// The service's own table, with handlers that are never called: the cases are about routing.
Router service_routes() {
  // Eight copies of one do-nothing handler fill the handler list that add_service_routes takes; no
  // case ever dispatches, so every handler can be the same one.
  const http::Handler none = [](const Request&, const PathParams&) { return Response{}; };
  Router router;
  add_service_routes(router, {none, none, none, none, none, none, none, none});
  return router;
}

struct RoutingCase {
  const char* method;
  const char* path;      // as the server hands it over: already percent-decoded
  const char* endpoint;  // "" when no route answers
  // Variables find must extract from the path; they are compared only when a route is found.
  PathParams params;
  std::vector<std::string> allowed;  // empty: no route fits the path (404)
};

class RoutingTest : public ::testing::TestWithParam<RoutingCase> {};

TEST_P(RoutingTest, FindsTheRouteItsPathAndMethodCallFor) {
  const RoutingCase& c = GetParam();
  const Router router = service_routes();
  const RouteLookup lookup = router.find(c.path, c.method);
  // With no route found the endpoint compares as "", so a case expecting "" passes only when find
  // returns no route.
  EXPECT_EQ(lookup.route ? lookup.route->endpoint : "", c.endpoint);
  if (lookup.route) {
    EXPECT_EQ(lookup.params, c.params);
  }
  // This is checked even without a route. For DELETE /history, find gives no route but still lists
  // GET_ONLY, which tells a wrong method apart from an unknown path, where the list is empty.
  EXPECT_EQ(lookup.allowed, c.allowed);
}

// What a GET route reports as allowed: HEAD and OPTIONS come with it, and the HEAD case for
// /reprint/wysiwyg_1 indeed finds reprint_task.
const std::vector<std::string> GET_ONLY = {"GET", "HEAD", "OPTIONS"};

// clang-format off
INSTANTIATE_TEST_SUITE_P(
    ServiceTable, RoutingTest,
    ::testing::Values(
        RoutingCase{"GET", "/", "index", {}, GET_ONLY},
        RoutingCase{"GET", "/history", "history", {}, GET_ONLY},
        RoutingCase{"GET", "/history/", "", {}, {}},
        RoutingCase{"GET", "/reprint/", "", {}, {}},
        RoutingCase{"GET", "/reprint/wysiwyg_1", "reprint_task", {{"task_id", "wysiwyg_1"}}, GET_ONLY},
        RoutingCase{"HEAD", "/reprint/wysiwyg_1", "reprint_task", {{"task_id", "wysiwyg_1"}}, GET_ONLY},
        RoutingCase{"GET", "/print_label_wysiwyg", "", {}, {"OPTIONS", "POST"}},
        RoutingCase{"HEAD", "/print_label_wysiwyg", "", {}, {"OPTIONS", "POST"}},
        RoutingCase{"POST", "/print_label_wysiwyg", "print_label_wysiwyg", {}, {"OPTIONS", "POST"}},
        RoutingCase{"DELETE", "/history", "", {}, GET_ONLY},
        // A literal segment beats a variable, which beats a path variable.
        RoutingCase{"GET", "/static/uploads/a.png", "static_uploads_file", {{"filename", "a.png"}}, GET_ONLY},
        RoutingCase{"GET", "/static/uploads/a/b.png", "static", {{"filename", "uploads/a/b.png"}}, GET_ONLY},
        RoutingCase{"GET", "/static/history/t1/p.png", "static_history_file",
                    {{"task_id", "t1"}, {"filename", "p.png"}}, GET_ONLY},
        RoutingCase{"GET", "/static/app.js", "static", {{"filename", "app.js"}}, GET_ONLY},
        // Decoded "%2E%2E" is a plain segment value; the file route itself turns it down.
        RoutingCase{"GET", "/static/history/../x.png", "static_history_file",
                    {{"task_id", ".."}, {"filename", "x.png"}}, GET_ONLY},
        // Empty segments fit no variable, so "a//b" and a trailing "/" reach nothing.
        RoutingCase{"GET", "/static/uploads//a.png", "", {}, {}},
        RoutingCase{"GET", "/static/", "", {}, {}},
        RoutingCase{"GET", "/static/css/", "", {}, {}},
        RoutingCase{"GET", "", "", {}, {}},
        RoutingCase{"GET", "*", "", {}, {}}));
// clang-format on

TEST(ServiceRoutes, BuildsLinksWithEachVariablePercentEncodedAsUtf8) {
  const Router router = service_routes();
  EXPECT_EQ(router.url_for("index", {}), "/");
  // Variables are matched by name, not by order: task_id is given second yet fills the first
  // variable segment.
  EXPECT_EQ(router.url_for("static_history_file", {{"filename", "label_preview__20240315_143005.png"},
                                                   {"task_id", "wysiwyg_20240315_143005"}}),
            "/static/history/wysiwyg_20240315_143005/label_preview__20240315_143005.png");
  EXPECT_EQ(router.url_for("static_uploads_file", {{"filename", "photo 1.jpg"}}), "/static/uploads/photo%201.jpg");
  // Non-ASCII characters come out as their UTF-8 bytes, each percent-encoded; ?, #, %, & and = are
  // encoded too, while ~!$'()*+,; and : pass through unchanged.
  EXPECT_EQ(router.url_for("reprint_task", {{"task_id", "任务?#%&=~!$'()*+,;:"}}),
            "/reprint/%E4%BB%BB%E5%8A%A1%3F%23%25%26%3D~!$'()*+,;:");
  // The static filename can span several segments, so its "/" stays a separator while the space
  // inside a segment becomes %20.
  EXPECT_EQ(router.url_for("static", {{"filename", "css/a b.css"}}), "/static/css/a%20b.css");
}

TEST(ServiceRoutes, RefusesLinksThatWouldNotLeadToTheRoute) {
  const Router router = service_routes();
  // An unknown endpoint, a missing variable and a variable the pattern lacks each throw rather
  // than yield a link.
  EXPECT_THROW(router.url_for("nowhere", {}), std::invalid_argument);
  EXPECT_THROW(router.url_for("reprint_task", {}), std::invalid_argument);
  EXPECT_THROW(router.url_for("index", {{"task_id", "x"}}), std::invalid_argument);
}

}  // namespace
}  // namespace labeld::service
