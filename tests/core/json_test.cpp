#include "core/json.hpp"

#include <cmath>
#include <string>

#include <gtest/gtest.h>

#include "core/text_form.hpp"

namespace labeld {
namespace {

TEST(ParseJson, KeepsIntegersAndDoublesApart) {
  const auto document = parse_json(R"([40, 40.0, 4e1, -0, -9223372036854775808, 18446744073709551615])");
  ASSERT_TRUE(document);
  const auto& items = *document;
  EXPECT_TRUE(items[0].IsInt64());
  EXPECT_FALSE(items[0].IsDouble());
  EXPECT_TRUE(items[1].IsDouble());
  EXPECT_TRUE(items[2].IsDouble());
  EXPECT_TRUE(items[3].IsInt64());
  EXPECT_EQ(items[4].GetInt64(), INT64_MIN);
  EXPECT_TRUE(items[5].IsUint64());
  EXPECT_FALSE(items[5].IsInt64());
}

TEST(ParseJson, ReadsNumbersCorrectlyRounded) {
  // Long and borderline inputs where a quick decimal reader goes wrong in the last bit.
  const auto document = parse_json(
      "[0.1, 2.675, 5e-324, 1.7976931348623157e+308, 2.2250738585072011e-308, 9007199254740993.0, "
      "0.30000000000000000000000000000000000001, 1e-400, -1e-400, 123456789012345678901234567890]");
  ASSERT_TRUE(document);
  EXPECT_EQ(text_form(*document),
            "[0.1, 2.675, 5e-324, 1.7976931348623157e+308, 2.225073858507201e-308, 9007199254740992.0, 0.3, "
            "0.0, -0.0, 1.2345678901234568e+29]");
}

TEST(ParseJson, ReadsTheThreeNonFiniteLiterals) {
  const auto document = parse_json("[NaN, Infinity, -Infinity]");
  ASSERT_TRUE(document);
  EXPECT_TRUE(std::isnan((*document)[0].GetDouble()));
  EXPECT_EQ((*document)[1].GetDouble(), INFINITY);
  EXPECT_EQ((*document)[2].GetDouble(), -INFINITY);
}

TEST(ParseJson, KeepsMemberOrderAndNull) {
  const auto document = parse_json(R"({"z": 1, "a": null, "m": {"y": 2, "b": 3}})");
  ASSERT_TRUE(document);
  EXPECT_EQ(text_form(*document), "{'z': 1, 'a': None, 'm': {'y': 2, 'b': 3}}");
  ASSERT_TRUE(document->HasMember("a"));
  EXPECT_TRUE((*document)["a"].IsNull());
}

TEST(ParseJson, RepeatedKeyKeepsFirstPlaceAndLastValue) {
  const auto document = parse_json(R"({"a": 1, "b": 2, "a": [3], "c": {"x": 1, "x": 2}, "b": 4})");
  ASSERT_TRUE(document);
  EXPECT_EQ(text_form(*document), "{'a': [3], 'b': 4, 'c': {'x': 2}}");
  EXPECT_EQ((*document)["b"].GetInt64(), 4);
}

TEST(ParseJson, RepeatedKeysInALargeObjectAreMergedToo) {
  std::string text = "{";
  for (int k = 0; k < 100; ++k) {
    text += "\"key" + std::to_string(k) + "\": " + std::to_string(k) + ", ";
  }
  text += "\"key7\": \"last\"}";
  const auto document = parse_json(text);
  ASSERT_TRUE(document);
  EXPECT_EQ(document->MemberCount(), 100u);
  EXPECT_STREQ((*document)["key7"].GetString(), "last");
  EXPECT_STREQ(document->MemberBegin()[7].name.GetString(), "key7");
}

TEST(ParseJson, KeepsEscapedNulInsideStrings) {
  const auto document = parse_json(R"("a\u0000b")");
  ASSERT_TRUE(document);
  EXPECT_EQ(std::string(document->GetString(), document->GetStringLength()), std::string("a\0b", 3));
}

TEST(ParseJson, AcceptsWhitespaceAroundOneValue) {
  EXPECT_TRUE(parse_json(" \t\r\n{} \n"));
  EXPECT_TRUE(parse_json("\"\""));
}

TEST(ParseJson, RefusesWhatIsNotOneCompleteValue) {
  // clang-format off
  const char* const refused[] = {
      "", "   ", "{", "{} {}", "[1,]", "{'a': 1}", "tru", "01", "1.", ".5", "+1", "nan", "inf", "Inf",
      "-Inf", "-NaN", "infinity", "\"a\nb\"", "\"\\x41\"", "[1] x",
      // beyond the range of a double
      "1e400", "-1.8e308",
      // not valid UTF-8, or lone surrogates
      "\"\xff\"", "\"\xC0\xAF\"", "\"\xED\xA0\x80\"", R"("\ud800")", R"("\udc00")", R"("\ud800x")",
  };
  // clang-format on
  for (const char* text : refused) {
    EXPECT_FALSE(parse_json(text)) << text;
  }
  EXPECT_FALSE(parse_json(std::string("{}\0 x", 5)));
  EXPECT_FALSE(parse_json(std::string("[\0]", 3)));
}

TEST(ParseJson, ReadsASurrogatePairAsOneCharacter) {
  const auto document = parse_json(R"("\ud83d\ude00")");
  ASSERT_TRUE(document);
  EXPECT_STREQ(document->GetString(), "\xF0\x9F\x98\x80");
}

TEST(ParseJson, BoundsNestingDepth) {
  const auto nested = [](std::size_t depth) { return std::string(depth, '[') + std::string(depth, ']'); };
  EXPECT_TRUE(parse_json(nested(MAX_JSON_DEPTH)));
  EXPECT_FALSE(parse_json(nested(MAX_JSON_DEPTH + 1)));
  // Far deeper than any stack could follow: refused, not a crash.
  EXPECT_FALSE(parse_json(nested(1'000'000)));
  EXPECT_FALSE(parse_json(std::string(1'000'000, '[')));
  std::string objects;
  for (std::size_t k = 0; k <= MAX_JSON_DEPTH; ++k) {
    objects += "{\"a\":";
  }
  objects += "1" + std::string(MAX_JSON_DEPTH + 1, '}');
  EXPECT_FALSE(parse_json(objects));
}

}  // namespace
}  // namespace labeld

namespace labeld {
namespace {

// The parse of `count` empty objects in a list, `charge` seeing what it takes.
std::optional<JsonDocument> parse_empty_objects(std::size_t count, const ParseMemory& charge) {
  std::string text = "[";
  for (std::size_t i = 0; i < count; ++i) text += i == 0 ? "{}" : ",{}";
  return parse_json(text + "]", charge);
}

// Every value the parser builds is charged before it is taken: far more than the text's
// size for many tiny values. A charge that throws stops the parse with its failure.
TEST(ParseJson, ChargesWhatItAllocatesBeforeTakingIt) {
  constexpr std::size_t COUNT = 100'000;
  std::size_t charged = 0;
  const auto parsed = parse_empty_objects(COUNT, [&](std::size_t taken) {
    charged = taken;
    return taken;
  });
  ASSERT_TRUE(parsed);
  EXPECT_GE(charged, COUNT * sizeof(JsonValue));

  const ParseMemory refuse_past_a_mebibyte = [](std::size_t taken) -> std::size_t {
    if (taken > (std::size_t{1} << 20)) throw std::length_error("beyond a MiB");
    return taken;
  };
  EXPECT_THROW(parse_empty_objects(COUNT, refuse_past_a_mebibyte), std::length_error);
  // Nothing is charged to a parse without an account, and that parse is whole.
  EXPECT_EQ(parse_empty_objects(COUNT, nullptr)->Size(), COUNT);
}

}  // namespace
}  // namespace labeld
