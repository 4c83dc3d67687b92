#pragma once
// The one value model for received JSON: RapidJSON values keep member order and tell
// integers from doubles, which the text forms and the history record rely on.

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

#include <rapidjson/document.h>

namespace labeld {

// The allocator under every JSON value: the C library's, but a parse with a memory
// account charges each piece to it before the piece is taken (json.cpp).
class JsonBaseAllocator {
 public:
  static const bool kNeedFree = true;
  void* Malloc(std::size_t size);
  void* Realloc(void* original, std::size_t original_size, std::size_t new_size);
  static void Free(void* pointer);
};

using JsonAllocator = rapidjson::MemoryPoolAllocator<JsonBaseAllocator>;
using JsonValue = rapidjson::GenericValue<rapidjson::UTF8<>, JsonAllocator>;
using JsonDocument = rapidjson::GenericDocument<rapidjson::UTF8<>, JsonAllocator, JsonBaseAllocator>;

// Called during a parse with the bytes the parser has taken so far and is about to take,
// before it takes them; returns how far it may go before the next call. It may throw to
// stop the parse, which then throws that failure and leaves nothing behind.
using ParseMemory = std::function<std::size_t(std::size_t taken_bytes)>;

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
//
// With `memory`, everything the parse allocates for the values is charged to it first.
std::optional<JsonDocument> parse_json(std::string_view text, const ParseMemory& memory = nullptr);

// Reading received and stored values. They differ in what an absent key, a null and a value
// of another kind read as, and each caller picks the one its rule asks for:
// - find_member: the member, or no pointer when the key is absent (or `object` is no object);
//   a null that is present is a value like any other.
// - member_or: the member, or `fallback` when the key is absent; a null present stays null,
//   since a default applies only to an absent key.
// - number_of: integers and doubles as doubles, true and false as 1 and 0; nothing for null,
//   text, arrays and objects, which callers refuse with the failure kind their stage names.
// - json_truthy: whether a value counts as given: null, false, 0, 0.0, "", [] and {} do not;
//   not-a-number does.
// - equals_text: whether a value is a text of exactly these bytes; no other kind ever is,
//   nor an absent member (null pointer).

// What a key reads as when it is absent and has no default of its own.
extern const JsonValue JSON_NULL;

const JsonValue* find_member(const JsonValue& object, const char* key);
const JsonValue& member_or(const JsonValue& object, const char* key, const JsonValue& fallback = JSON_NULL);
std::optional<double> number_of(const JsonValue& value);
bool json_truthy(const JsonValue& value);
bool equals_text(const JsonValue* value, std::string_view text);

}  // namespace labeld
