/*
 * Tests the password hashing: pbkdf2_hmac_sha256 against fixed expected keys and against OpenSSL's
 * PKCS5_PBKDF2_HMAC, the text that generate_password_hash builds, the evenness of
 * random_alphanumeric, and check_password_hash on strings that are malformed or of another kind. A
 * hash reads "pbkdf2:sha256:<iterations>$<salt>$<digest>", the digest being 64 lowercase hex
 * digits, and the tests take it apart by fixed offsets.
 */
#include "service/password_hash.hpp"

#include <algorithm>
#include <map>
#include <string>

#include <gtest/gtest.h>
#include <openssl/evp.h>

namespace labeld::service {
namespace {

// Two lowercase digits per byte, high half first: 0xA5 gives "a5", so 32 bytes give the 64
// characters of a digest.
std::string hex(const std::array<unsigned char, 32>& bytes) {
  static constexpr char DIGITS[] = "0123456789abcdef";
  std::string text;
  for (const unsigned char byte : bytes) {
    text += DIGITS[byte >> 4];
    text += DIGITS[byte & 0xF];
  }
  return text;
}

struct KnownAnswer {
  const char* password;
  const char* salt;
  std::uint32_t iterations;
  const char* key;
};

// Each row pairs a password, salt and iteration count with the key expected, written as hex.
TEST(Pbkdf2HmacSha256, GivesThePublishedKeys) {
  const KnownAnswer answers[] = {
      {"password", "salt", 1, "1205e6fc161dddfb14f8287977a37bcd63783cab6d92f937beb974ae29ac28af"},
      {"password", "salt", 2, "ae47278a53b4057655595c429dcdabb20d3bd8ece4dcaa1d80193424c1e15c69"},
      {"password", "salt", 4096, "c5e99f135ad1f1ab1a7a8b1647f2e6c444cbc2788dc83cdd2b05aa5405d79f43"},
      // RFC 7914: the first 32 of its 64 bytes
      {"passwd", "salt", 1, "55a1fa4ae808556f7f2768adb58865222bdc39ffaea92a38ec66276b6d81d7a5"},
      {"Password", "NaCl", 80000, "4ddc1f9a8753e5b38e315758593ec76038f07aaabca1c6f932638d0b67bc52f2"},
  };
  for (const auto& answer : answers) {
    EXPECT_EQ(hex(pbkdf2_hmac_sha256(answer.password, answer.salt, answer.iterations)), answer.key)
        << answer.password << " " << answer.iterations;
  }
}

// 6 passwords by 3 salts by 3 iteration counts: 54 comparisons with the library.
TEST(Pbkdf2HmacSha256, MatchesTheLibraryForKeysOfEveryLengthClass) {
  // Empty, one block exactly, longer than a block (the key is then hashed first), bytes
  // that are not text.
  const std::string passwords[] = {
      "", "pä:ss", std::string(64, 'k'), std::string(65, 'k'), std::string(200, '\xff'), std::string("a\0b", 3)};
  const std::string salts[] = {"", "Ab3dEf7hIj9lMn0p", std::string(100, 's')};
  for (const auto& password : passwords) {
    for (const auto& salt : salts) {
      for (const std::uint32_t iterations : {1u, 3u, 1000u}) {
        std::array<unsigned char, 32> expected{};
        // The library returns 1 on success; the casts to int hold because every length here is
        // small.
        ASSERT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                                    reinterpret_cast<const unsigned char*>(salt.data()), static_cast<int>(salt.size()),
                                    static_cast<int>(iterations), EVP_sha256(), 32, expected.data()),
                  1);
        EXPECT_EQ(pbkdf2_hmac_sha256(password, salt, iterations), expected)
            << password.size() << " " << salt.size() << " " << iterations;
      }
    }
  }
}

TEST(GeneratePasswordHash, HasMethodIterationsSaltAndHexDigest) {
  const std::string hash = generate_password_hash("secret");
  // 21 characters of prefix, a 16-character salt, one '$' and a 64-digit digest: 102 in all.
  ASSERT_EQ(hash.size(), std::string("pbkdf2:sha256:260000$").size() + 16 + 1 + 64);
  EXPECT_TRUE(hash.starts_with("pbkdf2:sha256:260000$")) << hash;
  // From that layout the salt takes offsets 21 to 36, the separator 37 and the digest 38 onward.
  const std::string salt = hash.substr(21, 16);
  EXPECT_EQ(hash[37], '$');
  const std::string digest = hash.substr(38);
  EXPECT_EQ(salt.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"),
            std::string::npos);
  EXPECT_EQ(digest.find_first_not_of("0123456789abcdef"), std::string::npos);
  // Recomputing the digest from the salt read back shows the hash stores exactly what the check
  // needs.
  EXPECT_EQ(digest, hex(pbkdf2_hmac_sha256("secret", salt, 260000)));

  EXPECT_TRUE(check_password_hash(hash, "secret"));
  EXPECT_FALSE(check_password_hash(hash, "Secret"));
  // Same password, so the two hashes can differ only through the salt.
  EXPECT_NE(generate_password_hash("secret"), hash);  // a new salt every time
}

TEST(GenerateSalt, DrawsAllSixtyTwoCharactersEvenly) {
  // Taking random bytes modulo 62 without dropping the top ones would make eight
  // characters a quarter more likely than the rest.
  const std::string salt = random_alphanumeric(62 * 4000);
  ASSERT_EQ(salt.size(), 62u * 4000u);
  std::map<char, int> counts;
  for (const char c : salt) {
    ++counts[c];
  }
  // Every one of the 62 characters must appear at least once.
  ASSERT_EQ(counts.size(), 62u);
  const auto [fewest, most] = std::minmax_element(counts.begin(), counts.end(),
                                                  [](const auto& a, const auto& b) { return a.second < b.second; });
  // 4000 expected each, standard deviation about 63.
  EXPECT_GT(fewest->second, 3600);
  EXPECT_LT(most->second, 4400);
}

TEST(CheckPasswordHash, FailsOnMalformedOrForeignHashes) {
  // Two iterations keep the test fast; the accepted reference shows each refused string below
  // fails only through its one change.
  const std::string digest = hex(pbkdf2_hmac_sha256("pw", "salt", 2));
  EXPECT_TRUE(check_password_hash("pbkdf2:sha256:2$salt$" + digest, "pw"));
  // Each string breaks one part: no salt or digest, a missing '$', another hash name, iterations
  // missing, zero, not a number or negative, a digest one short or one long, or a digest of
  // non-hex letters.
  const std::string refused[] = {
      "",
      "pbkdf2:sha256:2",
      "pbkdf2:sha256:2$salt" + digest,
      "pbkdf2:sha1:2$salt$" + digest,
      "pbkdf2:sha256$salt$" + digest,
      "pbkdf2:sha256:0$salt$" + digest,
      "pbkdf2:sha256:2x$salt$" + digest,
      "pbkdf2:sha256:-2$salt$" + digest,
      "pbkdf2:sha256:2$salt$" + digest.substr(0, 63),
      "pbkdf2:sha256:2$salt$" + digest + "0",
      "pbkdf2:sha256:2$salt$" + std::string(64, 'A'),
  };
  for (const auto& hash : refused) {
    EXPECT_FALSE(check_password_hash(hash, "pw")) << hash;
  }
  std::string upper = digest;
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return static_cast<char>(std::toupper(c)); });
  // Makes sure the digest holds a letter, so the uppercase form really differs and its refusal
  // means case matters.
  ASSERT_NE(upper, digest);
  EXPECT_FALSE(check_password_hash("pbkdf2:sha256:2$salt$" + upper, "pw"));
}

}  // namespace
}  // namespace labeld::service
