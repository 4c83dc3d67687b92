#include "http/request_record.hpp"

#include <gtest/gtest.h>

namespace labeld::http {
namespace {

std::tm march_fifth() {
  std::tm tm{};
  tm.tm_year = 2025 - 1900;
  tm.tm_mon = 2;
  tm.tm_mday = 5;
  tm.tm_hour = 14;
  tm.tm_min = 7;
  tm.tm_sec = 9;
  return tm;
}

TEST(RequestRecordTest, ColoursTheRequestLineByStatus) {
  struct Case {
    int status;
    const char* colours;
  };
  const Case cases[] = {
      {200, ""},
      {101, "\x1b[1m"},
      {304, "\x1b[36m"},
      {302, "\x1b[32m"},
      {404, "\x1b[33m"},
      {401, "\x1b[31m\x1b[1m"},
      {405, "\x1b[31m\x1b[1m"},
      {206, "\x1b[35m\x1b[1m"},
      {500, "\x1b[35m\x1b[1m"},
  };
  for (const Case& c : cases) {
    const std::string line = std::string(c.colours) + "GET /history HTTP/1.1" + (c.status == 200 ? "" : "\x1b[0m");
    EXPECT_EQ(request_record("192.168.1.20", march_fifth(), "GET /history HTTP/1.1", c.status),
              "192.168.1.20 - - [05/Mar/2025 14:07:09] \"" + line + "\" " + std::to_string(c.status) + " -");
  }
}

TEST(RequestRecordTest, ShowsEncodedUtf8DecodedButNeverControlCharacters) {
  struct Case {
    const char* target;
    const char* shown;
  };
  const Case cases[] = {
      {"/static/uploads/%E4%BB%BB%20a.png?x=%2F", "/static/uploads/任 a.png?x=/"},
      {"/a%0D%0Ab", "/a%0D%0Ab"},      // a forged log line stays encoded
      {"/a%FFb%20", "/a%FFb%20"},      // not UTF-8: shown as received
      {"/100%25%zz%4", "/100%%zz%4"},  // broken escapes are kept
  };
  for (const Case& c : cases) {
    EXPECT_EQ(request_line_for_log("GET", c.target, "HTTP/1.1"), std::string("GET ") + c.shown + " HTTP/1.1");
  }
}

// U+009B, a C1 control, starts a terminal code like ESC "[" does; as UTF-8 it passes the
// display form's decoding, whether sent encoded or raw.
TEST(RequestRecordTest, WritesControlCharactersOfTheRequestLineVisibly) {
  for (const char* target : {"/a%C2%9B31m",
                             "/a\xC2\x9B"
                             "31m"}) {
    EXPECT_EQ(request_record("10.0.0.1", march_fifth(), request_line_for_log("GET", target, "HTTP/1.1"), 200),
              "10.0.0.1 - - [05/Mar/2025 14:07:09] \"GET /a\\x9b31m HTTP/1.1\" 200 -")
        << target;
  }
}

// Every request is logged, so a long target must not cost its length in log file.
TEST(RequestRecordTest, LongRequestLinesAreCutAtACharacterAndSaySo) {
  const std::string fits = "/" + std::string(LOGGED_REQUEST_LINE_LIMIT - 14, 'a');  // "GET " + " HTTP/1.1" = 13
  EXPECT_EQ(request_line_for_log("GET", fits, "HTTP/1.1"), "GET " + fits + " HTTP/1.1");

  const std::string long_line = request_line_for_log("GET", "/" + std::string(31999, 'a'), "HTTP/1.1");
  EXPECT_EQ(long_line, "GET /" + std::string(LOGGED_REQUEST_LINE_LIMIT - 5, 'a') + "... [cut, 32013 bytes in all]");

  // "任" is three bytes once decoded; the limit falls inside one of them.
  std::string encoded = "/x";
  for (int i = 0; i < 1000; ++i) encoded += "%E4%BB%BB";
  const std::string cut = request_line_for_log("GET", encoded, "HTTP/1.1");
  std::string kept = "GET /x";
  while (kept.size() + 3 <= LOGGED_REQUEST_LINE_LIMIT) kept += "任";
  EXPECT_EQ(cut, kept + "... [cut, 3015 bytes in all]");
}

}  // namespace
}  // namespace labeld::http
