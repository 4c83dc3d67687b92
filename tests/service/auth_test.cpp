#include "service/auth.hpp"

#include <string>
#include <utility>

#include <gtest/gtest.h>

namespace labeld::service {
namespace {

// The administrator's password holds a colon and a letter outside ASCII, so one table
// covers the split at the first colon and both encodings of the same text.
constexpr const char* ADMIN_PASSWORD = "pä:s";

class Login : public ::testing::Test {
 protected:
  // Each test starts as after a restart: no remembered login, no address's failures.
  void SetUp() override { set_up_auth(ADMIN_PASSWORD); }

  // nullptr: a request without the header.
  static http::Request request_with(const char* authorization, std::string client_address = "10.0.0.1") {
    http::Request request;
    request.client_address = std::move(client_address);
    if (authorization != nullptr) {
      request.headers.emplace_back("Authorization", authorization);
    }
    return request;
  }
};

struct HeaderCase {
  const char* what;
  const char* authorization;  // nullptr: no header
  bool accepted;
};

TEST_F(Login, ReadsTheAuthorizationHeaderLeniently) {
  const HeaderCase cases[] = {
      {"no header", nullptr, false},
      {"Basic, UTF-8 admin:pä:s", "Basic YWRtaW46cMOkOnM=", true},
      {"scheme name in lower case", "basic YWRtaW46cMOkOnM=", true},
      {"scheme name in capitals", "BASIC YWRtaW46cMOkOnM=", true},
      {"Bearer", "Bearer YWRtaW46cMOkOnM=", false},
      {"Digest", "Digest YWRtaW46cMOkOnM=", false},
      {"any other word", "X!@# YWRtaW46cMOkOnM=", false},
      {"a scheme that only begins with Basic", "Basic2 YWRtaW46cMOkOnM=", false},
      {"empty scheme", " YWRtaW46cMOkOnM=", false},
      {"Latin-1 bytes of the same password", "Basic YWRtaW46cOQ6cw==", true},
      {"characters outside the alphabet skipped, bytes above 127 too", "Basic YWRt\xC3\xA4 aW46-cMOk\r\nOnM=", true},
      {"text after the completing padding ignored", "Basic YWRtaW46cMOkOnM= trailing", true},
      {"padding missing", "Basic YWRtaW46cMOkOnM", false},
      {"no blank", "BasicYWRtaW46cMOkOnM=", false},
      {"no colon", "Basic YWRtaW4=", false},
      {"capital A", "Basic QWRtaW46cMOkOnM=", false},
      {"password cut at its own colon", "Basic YWRtaW46cMOk", false},
      {"empty name and password", "Basic Og==", false},
      {"empty header", "", false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(!check_login(request_with(c.authorization)).has_value(), c.accepted) << c.what;
  }
}

TEST_F(Login, RefusalIsTheBasicChallenge) {
  const auto refusal = check_login(request_with(nullptr));
  ASSERT_TRUE(refusal);
  EXPECT_EQ(refusal->status, 401);
  EXPECT_EQ(refusal->body, "Unauthorized Access");
  EXPECT_EQ(http::find_header(refusal->headers, "Content-Type"), "text/html; charset=utf-8");
  EXPECT_EQ(http::find_header(refusal->headers, "WWW-Authenticate"), "Basic realm=\"Authentication Required\"");
}

TEST_F(Login, WrongPasswordsPauseTheirAddressButNotAnotherNorARememberedLogin) {
  const char* right = "Basic YWRtaW46cMOkOnM=";
  const char* right_again = "basic YWRtaW46cMOkOnM=";  // the same password, in a header not seen yet
  const char* wrong = "Basic YWRtaW46cA==";
  const std::string guesser = "10.0.1.1";
  ASSERT_FALSE(check_login(request_with(right, guesser))) << "logged in before the guessing starts";
  for (int k = 0; k < 6; ++k) {
    const auto refusal = check_login(request_with(wrong, guesser));
    ASSERT_TRUE(refusal);
    ASSERT_EQ(refusal->status, 401) << "failure " << k;
  }
  const auto paused = check_login(request_with(wrong, guesser));
  ASSERT_TRUE(paused);
  EXPECT_EQ(paused->status, 429);
  EXPECT_EQ(http::find_header(paused->headers, "Retry-After"), "1");
  EXPECT_EQ(paused->body, "Too many wrong passwords from this address. Try again in 1 s.");

  EXPECT_EQ(check_login(request_with(right_again, guesser)).value_or(http::Response{}).status, 429);
  EXPECT_FALSE(check_login(request_with(right, guesser))) << "a remembered login needs no check";
  EXPECT_FALSE(check_login(request_with(right_again, "10.0.1.2"))) << "another address is not held back";
}

TEST_F(Login, VerifyPasswordNamesTheUserOnlyForTheRightPassword) {
  EXPECT_EQ(verify_password("admin", ADMIN_PASSWORD), "admin");
  EXPECT_FALSE(verify_password("admin", "pä"));
  EXPECT_FALSE(verify_password("admin", ""));
  EXPECT_FALSE(verify_password("root", ADMIN_PASSWORD));
  EXPECT_FALSE(verify_password("", ""));
}

TEST(ParseBasicCredentials, DecodesBothPartsTheSameWay) {
  // A name that is valid UTF-8 with a password that is not: both are read as Latin-1.
  const auto latin1 = parse_basic_credentials("Basic w6Q65A==");  // bytes C3 A4 3A E4
  ASSERT_TRUE(latin1);
  EXPECT_EQ(latin1->username, "\xC3\x83\xC2\xA4");
  EXPECT_EQ(latin1->password, "ä");
}

}  // namespace
}  // namespace labeld::service
