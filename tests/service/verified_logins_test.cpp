/*
 * Tests VerifiedLogins, which remembers header values by their exact text, each for a fixed
 * lifetime, with a cap on the number of entries. Times are passed in explicitly from a fixed
 * START, so expiry and eviction are checked without waiting.
 */
#include "service/verified_logins.hpp"

#include <string>

#include <gtest/gtest.h>

namespace labeld::service {
namespace {

using namespace std::chrono_literals;
using Clock = VerifiedLogins::Clock;

const Clock::time_point START{};
constexpr auto LIFETIME = 300s;
const std::string HEADER = "Basic YWRtaW46cMOkOnM=";

TEST(VerifiedLogins, RemembersExactlyTheHeaderItWasGivenForItsLifetime) {
  // Lifetime of 300 s and room for four entries.
  VerifiedLogins logins(LIFETIME, 4);
  EXPECT_FALSE(logins.contains(HEADER, START));
  logins.remember(HEADER, START);
  EXPECT_TRUE(logins.contains(HEADER, START));
  EXPECT_TRUE(logins.contains(HEADER, START + LIFETIME - 1ms));
  // The lifetime is half-open: 1 ms before START + 300 s the entry holds, and at exactly START +
  // 300 s it is gone.
  EXPECT_FALSE(logins.contains(HEADER, START + LIFETIME)) << "forgotten once its lifetime is over";
  // A lower-case scheme, one altered character, a dropped last character and an empty string all
  // miss: nothing is normalised.
  for (const std::string other : {"basic YWRtaW46cMOkOnM=", "Basic YWRtaW46cMOkOnN=", "Basic YWRtaW46cMOkOnM", ""}) {
    EXPECT_FALSE(logins.contains(other, START)) << other;
  }
}

TEST(VerifiedLogins, RememberingAgainStartsTheLifetimeAnew) {
  VerifiedLogins logins(LIFETIME, 4);
  logins.remember(HEADER, START);
  logins.remember(HEADER, START + 200s);
  // Renewed at 200 s, the entry lasts until 500 s. At 400 s it is still known, though the first
  // remember alone would have ended at 300 s.
  EXPECT_TRUE(logins.contains(HEADER, START + 400s));
}

TEST(VerifiedLogins, WhenFullTheEntryClosestToItsEndMakesRoom) {
  VerifiedLogins logins(LIFETIME, 3);
  for (int k = 0; k < 3; ++k) logins.remember(HEADER + std::to_string(k), START + k * 1s);
  // Entries 0, 1 and 2 expire at 300, 301 and 302 s, so the fourth insertion evicts entry 0, the
  // earliest to expire.
  logins.remember(HEADER + "3", START + 3s);
  EXPECT_FALSE(logins.contains(HEADER + "0", START + 3s));
  for (int k = 1; k <= 3; ++k) EXPECT_TRUE(logins.contains(HEADER + std::to_string(k), START + 3s)) << k;
}

}  // namespace
}  // namespace labeld::service
