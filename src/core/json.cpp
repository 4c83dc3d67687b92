#include "core/json.hpp"

#include <algorithm>
#include <charconv>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <unordered_map>
#include <vector>

#include <rapidjson/reader.h>
#include <rapidjson/stream.h>

#include "core/utf8.hpp"

namespace labeld {
namespace {

// The account of the parse running on this thread, when it has one.
struct ParseAccount {
  const ParseMemory& charge;
  std::size_t taken = 0;
  std::size_t allowed = 0;

  void take(std::size_t bytes) {
    const std::size_t after = taken + bytes;
    if (after > allowed) allowed = charge(after);
    taken = after;
  }
};

thread_local ParseAccount* parse_account = nullptr;

void charge_parse(std::size_t bytes) {
  if (parse_account != nullptr) parse_account->take(bytes);
}

// Numbers arrive as text so that they are converted by from_chars (correctly rounded)
// and so that of the reader's spellings of non-finite values only NaN, Infinity and
// -Infinity are taken.
// The iterative parser keeps the call stack flat whatever the nesting. Strings are
// checked for UTF-8 by the handler below, more strictly and faster than the reader's
// own validation (outside strings any byte above 127 is a syntax error anyway).
// Bytes of NUL after a text being parsed: the reader's aligned 16-byte reads never go
// further past the first one.
constexpr std::size_t SCAN_PADDING = 16;

constexpr unsigned PARSE_FLAGS =
    rapidjson::kParseIterativeFlag | rapidjson::kParseNumbersAsStringsFlag | rapidjson::kParseNanAndInfFlag;

// True when a decimal number that does not fit a double is too large, false when it is
// too close to zero: the sign of the decimal exponent of its first non-zero digit.
bool is_too_large(std::string_view number) {
  std::size_t at = number.front() == '-' ? 1 : 0;
  long long magnitude = 0;
  bool found = false;
  long long int_digits = 0;
  for (; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at, ++int_digits) {
    if (!found && number[at] != '0') {
      found = true;
      magnitude = -int_digits;  // completed below once the digit count is known
    }
  }
  if (found) {
    magnitude += int_digits - 1;
  }
  if (at < number.size() && number[at] == '.') {
    ++at;
    for (long long k = 1; at < number.size() && number[at] >= '0' && number[at] <= '9'; ++at, ++k) {
      if (!found && number[at] != '0') {
        found = true;
        magnitude = -k;
      }
    }
  }
  long long exponent = 0;
  if (at < number.size() && (number[at] == 'e' || number[at] == 'E')) {
    ++at;
    const bool negative = at < number.size() && number[at] == '-';
    if (at < number.size() && (number[at] == '-' || number[at] == '+')) {
      ++at;
    }
    for (; at < number.size(); ++at) {
      exponent = std::min(exponent * 10 + (number[at] - '0'), 1'000'000'000LL);
    }
    exponent = negative ? -exponent : exponent;
  }
  return magnitude + exponent >= 0;
}

class BoundedHandler : public rapidjson::BaseReaderHandler<rapidjson::UTF8<>, BoundedHandler> {
 public:
  explicit BoundedHandler(JsonDocument& document) : document_(document) {}

  // Every event this class does not take itself would leave the document half built.
  bool Default() { return false; }

  bool Null() { return document_.Null(); }
  bool Bool(bool value) { return document_.Bool(value); }
  bool RawNumber(const char* text, rapidjson::SizeType length, bool) { return number(std::string_view(text, length)); }
  bool String(const char* text, rapidjson::SizeType length, bool) {
    return is_valid_utf8(std::string_view(text, length)) && document_.String(text, length, true);
  }
  bool Key(const char* text, rapidjson::SizeType length, bool copy) { return String(text, length, copy); }
  bool StartObject() { return enter() && document_.StartObject(); }
  bool EndObject(rapidjson::SizeType count) {
    --depth_;
    return document_.EndObject(count);
  }
  bool StartArray() { return enter() && document_.StartArray(); }
  bool EndArray(rapidjson::SizeType count) {
    --depth_;
    return document_.EndArray(count);
  }

 private:
  bool enter() { return ++depth_ <= MAX_JSON_DEPTH; }

  bool number(std::string_view text) {
    constexpr double INF = std::numeric_limits<double>::infinity();
    if (text == "NaN") {
      return document_.Double(std::numeric_limits<double>::quiet_NaN());
    }
    if (text == "Infinity" || text == "-Infinity") {
      return document_.Double(text.front() == '-' ? -INF : INF);
    }
    const char* first = text.data();
    const char* last = first + text.size();
    if (text.find_first_of("NI") != std::string_view::npos) {
      return false;  // "Inf", "-NaN": spellings the reader knows but JSON writers never emit
    }
    if (text.find_first_of(".eE") == std::string_view::npos) {
      std::int64_t signed_value = 0;
      if (std::from_chars(first, last, signed_value).ec == std::errc()) {
        return document_.Int64(signed_value);
      }
      std::uint64_t unsigned_value = 0;
      if (std::from_chars(first, last, unsigned_value).ec == std::errc()) {
        return document_.Uint64(unsigned_value);
      }
    }
    double value = 0.0;
    const auto result = std::from_chars(first, last, value);
    if (result.ec == std::errc::result_out_of_range) {
      if (is_too_large(text)) {
        return false;
      }
      value = text.front() == '-' ? -0.0 : 0.0;
    } else if (result.ec != std::errc() || result.ptr != last) {
      return false;
    }
    return document_.Double(value);
  }

  JsonDocument& document_;
  std::size_t depth_ = 0;
};

bool same_name(const JsonValue& a, const JsonValue& b) {
  return a.GetStringLength() == b.GetStringLength() &&
         std::memcmp(a.GetString(), b.GetString(), a.GetStringLength()) == 0;
}

// Rebuilds an object whose keys repeat: first position, last value.
void merge_repeated_keys(JsonValue& object, JsonDocument::AllocatorType& allocator) {
  const auto members = object.MemberBegin();
  const std::size_t count = object.MemberCount();
  // Index of the value each first occurrence ends up with; names are only read here,
  // before anything is moved.
  std::vector<std::size_t> firsts;
  std::vector<std::size_t> value_of(count);
  std::unordered_map<std::string_view, std::size_t> first_of;
  first_of.reserve(count);
  for (std::size_t k = 0; k < count; ++k) {
    const JsonValue& name = members[k].name;
    const auto [found, inserted] = first_of.emplace(std::string_view(name.GetString(), name.GetStringLength()), k);
    if (inserted) {
      firsts.push_back(k);
      value_of[k] = k;
    } else {
      value_of[found->second] = k;
    }
  }
  JsonValue merged(rapidjson::kObjectType);
  for (const std::size_t k : firsts) {
    merged.AddMember(members[k].name, members[value_of[k]].value, allocator);  // RapidJSON moves
  }
  object = merged;
}

void fix_repeated_keys(JsonValue& value, JsonDocument::AllocatorType& allocator) {
  if (value.IsArray()) {
    for (auto& item : value.GetArray()) {
      fix_repeated_keys(item, allocator);
    }
    return;
  }
  if (!value.IsObject()) {
    return;
  }
  bool repeated = false;
  const auto count = value.MemberCount();
  if (count <= 16) {
    // Canvas elements have a dozen keys: comparing pairs is cheaper than hashing.
    for (auto a = value.MemberBegin(); a != value.MemberEnd() && !repeated; ++a) {
      for (auto b = a + 1; b != value.MemberEnd(); ++b) {
        if (same_name(a->name, b->name)) {
          repeated = true;
          break;
        }
      }
    }
  } else {
    std::unordered_map<std::string_view, bool> names;
    names.reserve(count);
    for (auto& member : value.GetObject()) {
      if (!names.emplace(std::string_view(member.name.GetString(), member.name.GetStringLength()), true).second) {
        repeated = true;
        break;
      }
    }
  }
  if (repeated) {
    merge_repeated_keys(value, allocator);
  }
  for (auto& member : value.GetObject()) {
    fix_repeated_keys(member.value, allocator);
  }
}

}  // namespace

void* JsonBaseAllocator::Malloc(std::size_t size) {
  if (size == 0) return nullptr;
  charge_parse(size);
  return std::malloc(size);
}

void* JsonBaseAllocator::Realloc(void* original, std::size_t original_size, std::size_t new_size) {
  if (new_size == 0) {
    std::free(original);
    return nullptr;
  }
  if (new_size > original_size) charge_parse(new_size - original_size);
  return std::realloc(original, new_size);
}

void JsonBaseAllocator::Free(void* pointer) { std::free(pointer); }

std::optional<JsonDocument> parse_json(std::string_view text, const ParseMemory& memory) {
  // The reader takes a NUL byte for the end of the text; JSON has no place for a raw one.
  if (text.find('\0') != std::string_view::npos) {
    return std::nullopt;
  }
  // The reader scans up to the NUL that ends the text, sixteen bytes at a time where it can;
  // the padding keeps each of those reads inside the copy.
  std::string terminated;
  terminated.reserve(text.size() + SCAN_PADDING);
  terminated.append(text).append(SCAN_PADDING, '\0');
  std::optional<ParseAccount> account;
  if (memory) account.emplace(ParseAccount{memory});
  struct Open {
    explicit Open(ParseAccount* opened) { parse_account = opened; }
    ~Open() { parse_account = nullptr; }
  } open(account ? &*account : nullptr);
  JsonDocument document;
  bool parsed = false;
  auto generate = [&](JsonDocument& target) {
    rapidjson::StringStream stream(terminated.c_str());
    rapidjson::Reader reader;
    BoundedHandler handler(target);
    parsed = !reader.Parse<PARSE_FLAGS>(stream, handler).IsError();
    return parsed;
  };
  document.Populate(generate);
  if (!parsed) {
    return std::nullopt;
  }
  fix_repeated_keys(document, document.GetAllocator());
  return document;
}

const JsonValue JSON_NULL;

const JsonValue* find_member(const JsonValue& object, const char* key) {
  if (!object.IsObject()) return nullptr;
  const auto found = object.FindMember(key);
  return found == object.MemberEnd() ? nullptr : &found->value;
}

const JsonValue& member_or(const JsonValue& object, const char* key, const JsonValue& fallback) {
  const JsonValue* found = find_member(object, key);
  return found != nullptr ? *found : fallback;
}

std::optional<double> number_of(const JsonValue& value) {
  if (value.IsNumber()) return value.GetDouble();
  if (value.IsBool()) return value.GetBool() ? 1.0 : 0.0;
  return std::nullopt;
}

bool json_truthy(const JsonValue& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType:
      return false;
    case rapidjson::kTrueType:
      return true;
    case rapidjson::kStringType:
      return value.GetStringLength() > 0;
    case rapidjson::kArrayType:
      return !value.Empty();
    case rapidjson::kObjectType:
      return value.MemberCount() > 0;
    case rapidjson::kNumberType:
      if (value.IsDouble()) return value.GetDouble() != 0.0;  // NaN counts as given
      if (value.IsInt64()) return value.GetInt64() != 0;
      return value.GetUint64() != 0;
  }
  return false;
}

bool equals_text(const JsonValue* value, std::string_view text) {
  return value != nullptr && value->IsString() &&
         std::string_view(value->GetString(), value->GetStringLength()) == text;
}

}  // namespace labeld
