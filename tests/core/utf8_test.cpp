/*
 * Checks is_valid_utf8 on well-formed and broken text, and checks that latin1_to_utf8 yields valid
 * UTF-8.
 */
#include "core/utf8.hpp"

#include <string>

#include <gtest/gtest.h>

namespace labeld {
namespace {

TEST(IsValidUtf8, AcceptsWellFormedTextOnly) {
  // An embedded NUL is valid, and so is the highest code point U+10FFFF.
  const std::string valid[] = {"",
                               "plain ASCII text, longer than eight bytes",
                               "é",
                               "中文",
                               "\xF0\x9F\x98\x80",
                               "\xEF\xBF\xBF",
                               "\xF4\x8F\xBF\xBF",
                               std::string("a\0b", 3)};
  for (const auto& text : valid) {
    EXPECT_TRUE(is_valid_utf8(text)) << text;
  }
  // clang-format off
  const std::string invalid[] = {
      "\x80", "abcdefgh\xC3", "\xC3(", "\xC0\xAF", "\xE0\x80\xAF",  // stray, cut short, overlong
      "\xED\xA0\x80", "\xED\xBF\xBF",                               // surrogates
      "\xF4\x90\x80\x80", "\xF5\x80\x80\x80", "\xFF",               // above U+10FFFF
      "12345678\xE4\xB8",                                           // cut short after the ASCII fast path
  };
  // clang-format on
  for (const auto& text : invalid) {
    // The ASCII prefixes put the broken sequence past an eight-byte run, so a cut-off tail at the
    // end must still be caught.
    EXPECT_FALSE(is_valid_utf8(text)) << text;
  }
}

// Bytes below 0x80 stay single bytes; each higher byte becomes a two-byte sequence for the code
// point of the same number.
TEST(Latin1ToUtf8, MapsEachByteToTheCharacterOfTheSameNumber) {
  EXPECT_EQ(latin1_to_utf8("p\xE4ss\xFF\x80"), "päss\xC3\xBF\xC2\x80");
  EXPECT_TRUE(is_valid_utf8(latin1_to_utf8("\xFF\xFE\x80")));
}

}  // namespace
}  // namespace labeld
