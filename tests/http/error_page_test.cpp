/*
 * Pins the server's error pages for 404, 405 and 500 to exact bytes, each with a Content-Type
 * header and nothing else, and checks that status lines carry the reason in capitals, with a code
 * that has no name getting UNKNOWN.
 */
#include "http/error_page.hpp"

#include <gtest/gtest.h>

#include "http/status.hpp"

namespace labeld::http {
namespace {

TEST(ErrorPageTest, PagesOfTheServerAreExactlyTheseBytes) {
  struct Case {
    int status;
    const char* body;
  };
  const Case cases[] = {
      {404,
       "<!doctype html>\n<html lang=en>\n<title>404 Not Found</title>\n<h1>Not Found</h1>\n"
       "<p>The requested URL was not found on the server. If you entered the URL manually please check your "
       "spelling and try again.</p>\n"},
      {405,
       "<!doctype html>\n<html lang=en>\n<title>405 Method Not Allowed</title>\n<h1>Method Not Allowed</h1>\n"
       "<p>The method is not allowed for the requested URL.</p>\n"},
      {500,
       "<!doctype html>\n<html lang=en>\n<title>500 Internal Server Error</title>\n<h1>Internal Server Error</h1>\n"
       "<p>The server encountered an internal error and was unable to complete your request. Either the server is "
       "overloaded or there is an error in the application.</p>\n"},
  };
  for (const Case& c : cases) {
    const Response page = error_page(c.status);
    EXPECT_EQ(page.status, c.status);
    EXPECT_EQ(page.body, c.body);
    // Headers are compared whole, so an error page with any header besides Content-Type fails
    // here.
    EXPECT_EQ(page.headers, (Headers{{"Content-Type", "text/html; charset=utf-8"}}));
  }
}

TEST(ErrorPageTest, StatusLinesCarryTheNameInCapitals) {
  EXPECT_EQ(status_line(200), "HTTP/1.1 200 OK");
  EXPECT_EQ(status_line(206), "HTTP/1.1 206 PARTIAL CONTENT");
  EXPECT_EQ(status_line(401), "HTTP/1.1 401 UNAUTHORIZED");
  EXPECT_EQ(status_line(404), "HTTP/1.1 404 NOT FOUND");
  EXPECT_EQ(status_line(500), "HTTP/1.1 500 INTERNAL SERVER ERROR");
  // 599 has no name in the table; status_line falls back to UNKNOWN instead of failing.
  EXPECT_EQ(status_line(599), "HTTP/1.1 599 UNKNOWN");
}

}  // namespace
}  // namespace labeld::http
