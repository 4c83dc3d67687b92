#pragma once
// The one value model for received JSON: RapidJSON values keep member order and tell
// integers from doubles, which the text forms and the history record rely on.

#include <optional>
#include <string_view>

#include <rapidjson/document.h>

namespace labeld {

using JsonValue = rapidjson::Value;
using JsonDocument = rapidjson::Document;

// Parses a whole JSON text; the literals NaN, Infinity and -Infinity are read as doubles.
// Returns nothing when the text is not one complete JSON value.
std::optional<JsonDocument> parse_json(std::string_view text);

}  // namespace labeld
