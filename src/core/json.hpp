#pragma once
// The one value model for received JSON: RapidJSON values keep member order and tell
// integers from doubles, which the text forms and the history record rely on.

#include <cstddef>
#include <optional>
#include <string_view>

#include <rapidjson/document.h>

namespace labeld {

using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;

// Deeper bodies are refused: every walk over a value (text forms, writers) recurses.
inline constexpr std::size_t MAX_JSON_DEPTH = 1000;

// Parses a whole JSON text; the literals NaN, Infinity and -Infinity are read as doubles.
// Returns nothing when the text is not one complete JSON value (whitespace around it is
// allowed), is nested deeper than MAX_JSON_DEPTH, or holds a string that is not valid
// UTF-8 (lone surrogates included, escaped or not).
//
// Numbers: without fraction or exponent an integer (int64, or uint64 above its range;
// beyond 64 bits the nearest double); otherwise the correctly rounded double. A number
// too large for a double is refused; one too small to tell from zero reads as zero.
// Strings may hold "\u0000": always read them with their length.
//
// A key repeated in one object keeps its first position and its last value, as a
// reader that builds a map would leave it, so a member lookup finds that value.
std::optional<JsonDocument> parse_json(std::string_view text);

// The member `key` of `object`, or null when `object` is not an object or has no such key.
const JsonValue* find_member(const JsonValue& object, const char* key);

}  // namespace labeld
