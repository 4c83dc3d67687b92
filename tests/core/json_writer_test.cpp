/*
 * Checks write_json_indented, write_json_ascii_sorted and indented_json_size on values parsed by
 * parse_json or built directly. The indented writer keeps members in received order with two
 * spaces per level. The sorted writer gives compact text with sorted keys and only printable
 * ASCII. The size counter must match the indented writer's length byte for byte.
 */
#include "core/json_writer.hpp"

#include <string>

#include <gtest/gtest.h>

#include "support/task_record_example.hpp"

#include "core/json.hpp"

namespace labeld {
namespace {

// A failed parse is reported with its input, and an empty document comes back so the test fails on
// a comparison instead of dereferencing an empty optional.
JsonDocument parsed(const std::string& text) {
  auto document = parse_json(text);
  EXPECT_TRUE(document) << text;
  return document ? std::move(*document) : JsonDocument();
}

// The explicit length lets through bytes that parse_json would refuse. The value's storage comes
// from owner's allocator, so owner must outlive it.
JsonValue string_value(const std::string& text, JsonDocument& owner) {
  return JsonValue(text.data(), static_cast<rapidjson::SizeType>(text.size()), owner.GetAllocator());
}

TEST(WriteJsonIndented, WritesTheHistoryRecordOfAnEmptyDesign) {
  const auto record =
      parsed(R"({"timestamp":"20240315_143005","job_type":"wysiwyg_print","label_width_mm":40,"label_height_mm":30,)"
             R"("canvas_width_front":400,"canvas_height_front":300,"elements":[],"copies":1,)"
             R"("pages":["wysiwyg_20240315_143005/label_preview__20240315_143005.png"]})");
  EXPECT_EQ(write_json_indented(record), testing_support::TASK_RECORD_EXAMPLE);
}

// Integers and doubles stay apart (10 against 1.0), 1e16 gains an exponent sign, and non-finite
// numbers are bare tokens. Empty containers stay on one line, while filled ones indent each entry
// two spaces deeper.
TEST(WriteJsonIndented, NestsElementsInReceivedOrderWithTheirKinds) {
  const auto record =
      parsed(R"({"elements":[{"type":"text","x":10,"scaleX":1.0,"content":"中文 \"q\" \\","fontSize":null,)"
             R"("on":true,"off":false,"tiny":1e-05,"big":1e16,"w":40.5,"bad":NaN,"up":Infinity,"down":-Infinity,)"
             R"("rows":[[],{}]}]})");
  EXPECT_EQ(write_json_indented(record),
            "{\n"
            "  \"elements\": [\n"
            "    {\n"
            "      \"type\": \"text\",\n"
            "      \"x\": 10,\n"
            "      \"scaleX\": 1.0,\n"
            "      \"content\": \"中文 \\\"q\\\" \\\\\",\n"
            "      \"fontSize\": null,\n"
            "      \"on\": true,\n"
            "      \"off\": false,\n"
            "      \"tiny\": 1e-05,\n"
            "      \"big\": 1e+16,\n"
            "      \"w\": 40.5,\n"
            "      \"bad\": NaN,\n"
            "      \"up\": Infinity,\n"
            "      \"down\": -Infinity,\n"
            "      \"rows\": [\n"
            "        [],\n"
            "        {}\n"
            "      ]\n"
            "    }\n"
            "  ]\n"
            "}");
}

// Controls below 0x20 are escaped, but DEL, U+0080, other non-ASCII characters and the slash are
// written unescaped.
TEST(WriteJsonIndented, EscapesControlsAndKeepsDelAndNonAscii) {
  const auto text = parsed(R"("\b\f\n\r\t\u0000\u001f\u007f\u0080é😀/")");
  EXPECT_EQ(write_json_indented(text), "\"\\b\\f\\n\\r\\t\\u0000\\u001f\x7f\xC2\x80é😀/\"");
  EXPECT_EQ(write_json_indented(parsed("[]")), "[]");
  EXPECT_EQ(write_json_indented(parsed("{}")), "{}");
}

// The count is what the writer gives, here for values of every kind, escapes and nesting,
// and one level in is what the value takes as a member of an object.
TEST(IndentedJsonSize, CountsTheBytesTheWriterGives) {
  for (const char* text : {"null", "1e-05", "NaN", "\"\\b\\u0001é\"", "[]", "[[],{}]",
                           R"({"a": [1, {"b": [true, "中文"]}], "c": -Infinity})"}) {
    const auto value = parsed(text);
    EXPECT_EQ(indented_json_size(value), write_json_indented(value).size()) << text;
    JsonDocument wrapped(rapidjson::kObjectType);
    wrapped.AddMember("k", JsonValue(value, wrapped.GetAllocator()), wrapped.GetAllocator());
    // Wrapping the value as member k and subtracting the 11-byte frame leaves its text one level
    // in. For [[],{}] that is 14 bytes at level 0 and 20 at level 1, since each of its three inner
    // lines gains two spaces.
    EXPECT_EQ(indented_json_size(value, 1), write_json_indented(wrapped).size() - std::string("{\n  \"k\": \n}").size())
        << text;
  }
}

TEST(WriteJsonAsciiSorted, WritesAStatusReplyAsPureAscii) {
  const auto reply = parsed(R"({"status":"success","message":"任务 wysiwyg_20250101_120000 已重新打印"})");
  EXPECT_EQ(write_json_ascii_sorted(reply),
            R"({"message":"\u4efb\u52a1 wysiwyg_20250101_120000 \u5df2\u91cd\u65b0\u6253\u5370","status":"success"})");
}

TEST(WriteJsonAsciiSorted, SortsNestedKeysAndEscapesEverythingOutsidePrintableAscii) {
  const auto value = parsed(
      R"({"b":"\"\\/\b\f\n\r\t\u0001\u007f\u00e9😀~","a":[3,{"z":null,"é":1.5,"Z":true}],"":NaN,"aa":-Infinity})");
  EXPECT_EQ(write_json_ascii_sorted(value), R"({"":NaN,"a":[3,{"Z":true,"z":null,"\u00e9":1.5}],"aa":-Infinity,)"
                                            R"("b":"\"\\/\b\f\n\r\t\u0001\u007f\u00e9\ud83d\ude00~"})");
}

TEST(JsonWriters, WriteBytesThatAreNotUtf8AsReplacementCharacters) {
  // Texts built by the service itself (file names, failure texts) are not checked on the way in.
  JsonDocument owner;
  // clang-format off
  const JsonValue text = string_value(std::string("a\xff" "b\xC3" "\xED\xA0\x80" "c", 8), owner);
  // Each bad byte becomes one replacement: 0xFF, the cut-off 0xC3, and each of the three bytes of
  // the encoded surrogate, four after b in all.
  EXPECT_EQ(write_json_ascii_sorted(text), R"("a\ufffdb\ufffd\ufffd\ufffd\ufffdc")");
  EXPECT_EQ(write_json_indented(text), "\"a\xEF\xBF\xBD" "b" "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD" "c\"");
  // clang-format on
}

}  // namespace
}  // namespace labeld
