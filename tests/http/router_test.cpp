/*
 * Checks Router::add and Router::find. Routes whose patterns match alike are tried in the order
 * they were added, with the method also filtering. add throws std::invalid_argument for a pattern
 * it cannot match and for a second route reusing an endpoint name.
 */
#include "http/router.hpp"

#include <stdexcept>

#include <gtest/gtest.h>

namespace labeld::http {
namespace {

const Handler none = [](const Request&, const PathParams&) { return Response{}; };

TEST(RouterTest, EqualPatternsGoByTheOrderTheyWereAdded) {
  Router router;
  router.add({{"GET"}, "/x/<a>", "first", false, none});
  router.add({{"GET", "POST"}, "/x/<b>", "second", false, none});
  EXPECT_EQ(router.find("/x/1", "GET").route->endpoint, "first");
  // POST skips "first", which allows only GET.
  EXPECT_EQ(router.find("/x/1", "POST").route->endpoint, "second");
}

TEST(RouterTest, RejectsPatternsItCannotMatch) {
  for (const char* pattern : {"no-slash", "/a//b", "/file_<id>", "/<path:p>/tail", "/<bad-name>", "/<int:n>"}) {
    Router router;
    EXPECT_THROW(router.add({{"GET"}, pattern, "e", false, none}), std::invalid_argument) << pattern;
  }
  Router router;
  router.add({{"GET"}, "/a", "e", false, none});
  EXPECT_THROW(router.add({{"GET"}, "/b", "e", false, none}), std::invalid_argument);
}

}  // namespace
}  // namespace labeld::http
