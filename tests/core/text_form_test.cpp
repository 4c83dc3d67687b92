/*
 * Checks the text forms used for display and logging. text_form gives doubles their shortest
 * round-trip digits with a point or an exponent, integers plain digits, and parsed values with
 * None/True/False and quoted strings inside containers. two_decimals rounds to two places from the
 * exact binary value. with_controls_escaped changes only control characters.
 */
#include "core/text_form.hpp"

#include <cmath>
#include <limits>
#include <string>
#include <utility>

#include <gtest/gtest.h>

#include "core/json.hpp"

namespace labeld {
namespace {

// One input double and its expected text, shared by the text_form and two_decimals suites.
struct DoubleCase {
  double value;
  const char* text;
};

class DoubleTextForm : public ::testing::TestWithParam<DoubleCase> {};

// A whole number still gets a point, so 40.0 reads as "40.0" and never as an integer.
TEST_P(DoubleTextForm, IsShortestRoundTripWithPointOrExponent) {
  EXPECT_EQ(text_form(GetParam().value), GetParam().text);
}

// Below 1e-4 or from 1e16 up, the exponent carries a sign and at least two digits. A NaN's sign is
// dropped while an infinity keeps it, and 12345678901234567.0 needs 17 significant digits to
// round-trip.
INSTANTIATE_TEST_SUITE_P(
    Doubles, DoubleTextForm,
    ::testing::Values(DoubleCase{40.0, "40.0"}, DoubleCase{57.5, "57.5"}, DoubleCase{0.1, "0.1"},
                      DoubleCase{0.0, "0.0"}, DoubleCase{-0.0, "-0.0"}, DoubleCase{-12.25, "-12.25"},
                      // fixed from 1e-4 up to (not including) 1e16
                      DoubleCase{0.0001, "0.0001"}, DoubleCase{0.00012, "0.00012"}, DoubleCase{1e-05, "1e-05"},
                      DoubleCase{2.5e-07, "2.5e-07"}, DoubleCase{9999999999999998.0, "9999999999999998.0"},
                      DoubleCase{1e16, "1e+16"}, DoubleCase{1.5e16, "1.5e+16"}, DoubleCase{-1e16, "-1e+16"},
                      DoubleCase{12345678901234567.0, "1.2345678901234568e+16"}, DoubleCase{1e22, "1e+22"},
                      DoubleCase{123456789.125, "123456789.125"}, DoubleCase{100.0, "100.0"},
                      DoubleCase{5e-324, "5e-324"}, DoubleCase{1.7976931348623157e308, "1.7976931348623157e+308"},
                      DoubleCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                      DoubleCase{-std::numeric_limits<double>::quiet_NaN(), "nan"},
                      DoubleCase{std::numeric_limits<double>::infinity(), "inf"},
                      DoubleCase{-std::numeric_limits<double>::infinity(), "-inf"}));

class TwoDecimals : public ::testing::TestWithParam<DoubleCase> {};

// 0.125 and 0.375 are exact halves and go to the even digit. 2.675 and 1.005 are stored slightly
// below the half, so they round down. A negative value that rounds to zero keeps its sign, as
// "-0.00".
TEST_P(TwoDecimals, RoundsTheExactBinaryValueHalvesToEven) {
  EXPECT_EQ(two_decimals(GetParam().value), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(Doubles, TwoDecimals,
                         ::testing::Values(DoubleCase{0.125, "0.12"}, DoubleCase{0.375, "0.38"},
                                           DoubleCase{2.675, "2.67"}, DoubleCase{1.005, "1.00"},
                                           DoubleCase{0.5, "0.50"}, DoubleCase{319.0, "319.00"},
                                           DoubleCase{-0.0, "-0.00"}, DoubleCase{-0.001, "-0.00"},
                                           DoubleCase{1e-05, "0.00"}, DoubleCase{123456789.125, "123456789.12"},
                                           DoubleCase{1e16, "10000000000000000.00"},
                                           DoubleCase{std::numeric_limits<double>::quiet_NaN(), "nan"},
                                           DoubleCase{-std::numeric_limits<double>::quiet_NaN(), "nan"},
                                           DoubleCase{-std::numeric_limits<double>::infinity(), "-inf"}));

// No exponent is used: the largest double has 309 integer digits, then ".00", 312 characters in
// all.
TEST(TwoDecimals, WritesEveryDigitOfTheLargestDouble) {
  const std::string text = two_decimals(1.7976931348623157e308);
  EXPECT_EQ(text.size(), 309u + 3u);
  EXPECT_EQ(text.substr(0, 17), "17976931348623157");
  EXPECT_EQ(text.substr(text.size() - 3), ".00");
}

TEST(IntegerTextForm, IsPlainDigits) {
  EXPECT_EQ(text_form(std::int64_t{0}), "0");
  EXPECT_EQ(text_form(std::int64_t{-319}), "-319");
  // The most negative int64 is written without negating it into overflow.
  EXPECT_EQ(text_form(std::numeric_limits<std::int64_t>::min()), "-9223372036854775808");
}

struct ValueCase {
  const char* json;
  const char* text;
};

class ValueTextForm : public ::testing::TestWithParam<ValueCase> {};

// Each case goes through parse_json first, so the text reflects what the parser kept, such as
// "1E2" becoming the double 100.0.
TEST_P(ValueTextForm, MatchesTheReceivedValue) {
  const auto document = parse_json(GetParam().json);
  ASSERT_TRUE(document) << GetParam().json;
  EXPECT_EQ(text_form(*document), GetParam().text);
}

// Strings are quoted only inside containers. Double quotes are used only when the string holds '
// and no "; with both, single quotes are kept and ' is escaped. Other controls, DEL and
// U+0080..U+009F become \xNN, while U+00A0 and above pass through.
INSTANTIATE_TEST_SUITE_P(
    Values, ValueTextForm,
    ::testing::Values(ValueCase{"40", "40"}, ValueCase{"40.0", "40.0"}, ValueCase{"-7", "-7"},
                      ValueCase{"1E2", "100.0"}, ValueCase{"18446744073709551615", "18446744073709551615"},
                      ValueCase{"null", "None"}, ValueCase{"true", "True"}, ValueCase{"false", "False"},
                      ValueCase{"NaN", "nan"}, ValueCase{"-Infinity", "-inf"},
                      // a top-level string is written as it is, quotes and controls included
                      ValueCase{R"("it's \"x\"\n")", "it's \"x\"\n"}, ValueCase{R"("中文")", "中文"},
                      ValueCase{"[]", "[]"}, ValueCase{"{}", "{}"},
                      ValueCase{R"([1, 2.5, "a", null, true, false, [], {}])",
                                "[1, 2.5, 'a', None, True, False, [], {}]"},
                      ValueCase{R"({"b": 1, "a": {"k": [null, 1e-5]}})", "{'b': 1, 'a': {'k': [None, 1e-05]}}"},
                      // quote choice: single unless the string holds ' and no "
                      ValueCase{R"(["a'b", "a\"b", "a'\"b", ""])", R"(["a'b", 'a"b', 'a\'"b', ''])"},
                      ValueCase{R"({"it's": "x"})", R"({"it's": 'x'})"},
                      // escapes: backslash, \n \r \t, \xNN for the other controls, DEL and U+0080..U+009F
                      ValueCase{R"(["\\ \n\r\t\u0000\u001f\u007f\u0080\u009f\u00a0é中"])",
                                "['\\\\ \\n\\r\\t\\x00\\x1f\\x7f\\x80\\x9f\u00a0é中']"}));

// What the log writes of a received text: only its control characters change.
TEST(WithControlsEscaped, MakesEveryControlCharacterVisibleAndLeavesTheRest) {
  // Unlike text_form, backslashes and quotes are left alone. A lone lead byte such as 0xC2 is not
  // read as a C1 control, so it is kept.
  const std::pair<std::string, std::string> cases[] = {
      {"a\r\nb\tc", "a\\r\\nb\\tc"},
      {"\x1b[31mred\x07", "\\x1b[31mred\\x07"},
      {std::string("\0\x1f\x7f", 3), "\\x00\\x1f\\x7f"},
      {"\u0080\u009b\u009f", "\\x80\\x9b\\x9f"},  // C1 controls, CSI among them
      {"\\ 'quotes\" \u00a0é中 🖨️", "\\ 'quotes\" \u00a0é中 🖨️"},
      {"\xc2", "\xc2"},  // a cut sequence is no control
  };
  for (const auto& [text, shown] : cases) EXPECT_EQ(with_controls_escaped(text), shown) << text;
}

}  // namespace
}  // namespace labeld
