#include "core/base64.hpp"

#include <string>

#include <gtest/gtest.h>

namespace labeld {
namespace {

struct DecodeCase {
  const char* input;
  Base64Status status;
  const char* bytes;  // expected when status is ok
  std::size_t data_characters;
};

class LenientBase64 : public ::testing::TestWithParam<DecodeCase> {};

TEST_P(LenientBase64, FollowsTheGroupRules) {
  const DecodeCase& c = GetParam();
  const Base64Result result = lenient_base64_decode(c.input, HighBytes::refuse);
  EXPECT_EQ(result.status, c.status);
  EXPECT_EQ(result.data_characters, c.data_characters);
  if (c.status == Base64Status::ok) {
    EXPECT_EQ(result.bytes, c.bytes);
  }
}

INSTANTIATE_TEST_SUITE_P(
    Rules, LenientBase64,
    ::testing::Values(
        DecodeCase{"", Base64Status::ok, "", 0}, DecodeCase{"!!- _", Base64Status::ok, "", 0},
        DecodeCase{"YWJj", Base64Status::ok, "abc", 4}, DecodeCase{"YWI=", Base64Status::ok, "ab", 3},
        DecodeCase{"YQ==", Base64Status::ok, "a", 2},
        // characters outside the alphabet are skipped wherever they stand
        DecodeCase{"Y W\r\nJ.j%", Base64Status::ok, "abc", 4}, DecodeCase{"+/+/", Base64Status::ok, "\xfb\xff\xbf", 4},
        // URL-safe characters are not in the alphabet and vanish
        DecodeCase{"-_YWJj", Base64Status::ok, "abc", 4},
        // padding that completes a group ends the data: the rest is ignored
        DecodeCase{"YQ==YWJj", Base64Status::ok, "a", 2}, DecodeCase{"YWI=,garbage!", Base64Status::ok, "ab", 3},
        DecodeCase{"YQ= =x", Base64Status::ok, "a", 2},
        // "=" at the start of a group or after its first character is skipped
        DecodeCase{"=YWJj", Base64Status::ok, "abc", 4}, DecodeCase{"Y=WJj", Base64Status::ok, "abc", 4},
        // a single "=" after two characters, then more data: the group goes on
        DecodeCase{"YW=Jj", Base64Status::ok, "abc", 4},
        // no padding needed when the data ends on a whole group; whole groups after it
        DecodeCase{"YWJjZGVm", Base64Status::ok, "abcdef", 8},
        // groups left open at the end
        DecodeCase{"YWJjZ", Base64Status::one_extra_char, "", 5}, DecodeCase{"Y", Base64Status::one_extra_char, "", 1},
        DecodeCase{"YWJjZGVmZ2hpa", Base64Status::one_extra_char, "", 13},
        DecodeCase{"YWJjZGVmZ2h", Base64Status::incorrect_padding, "", 11},
        DecodeCase{"YQ", Base64Status::incorrect_padding, "", 2},
        DecodeCase{"YWI", Base64Status::incorrect_padding, "", 3},
        DecodeCase{"YQ=", Base64Status::incorrect_padding, "", 2},
        DecodeCase{"Y===", Base64Status::one_extra_char, "", 1}));

TEST(LenientBase64, HighBytesAreRefusedOrSkippedAsTheCallerAsks) {
  const std::string text = "YW\xC3\xA4Jj";
  const Base64Result refused = lenient_base64_decode(text, HighBytes::refuse);
  EXPECT_EQ(refused.status, Base64Status::non_ascii);
  // refused before anything is read, even after data that completes a group
  EXPECT_EQ(lenient_base64_decode("YQ==\xFF", HighBytes::refuse).status, Base64Status::non_ascii);

  const Base64Result skipped = lenient_base64_decode(text, HighBytes::skip);
  EXPECT_EQ(skipped.status, Base64Status::ok);
  EXPECT_EQ(skipped.bytes, "abc");
}

TEST(LenientBase64, DecodesEveryByteValueFromWrappedLines) {
  std::string bytes;
  for (int k = 0; k < 256 * 3; ++k) {
    bytes += static_cast<char>(k * 7 % 256);
  }
  // Encoded by hand, then wrapped at 76 characters as mail and data URL tools do.
  static constexpr char ALPHABET[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string encoded;
  for (std::size_t k = 0; k < bytes.size(); k += 3) {
    const unsigned group = static_cast<unsigned char>(bytes[k]) << 16 | static_cast<unsigned char>(bytes[k + 1]) << 8 |
                           static_cast<unsigned char>(bytes[k + 2]);
    for (int shift = 18; shift >= 0; shift -= 6) {
      encoded += ALPHABET[group >> shift & 63];
      if (encoded.size() % 77 == 76) {
        encoded += '\n';
      }
    }
  }
  const Base64Result result = lenient_base64_decode(encoded, HighBytes::refuse);
  ASSERT_EQ(result.status, Base64Status::ok);
  EXPECT_EQ(result.bytes, bytes);
}

}  // namespace
}  // namespace labeld
