/*
 * Decides by its type whether a parsed JSON value counts as given: empty texts, lists and objects,
 * and zero numbers, do not.
 */
#include "service/json_truth.hpp"

namespace labeld::service {

bool json_truthy(const JsonValue& value) {
  switch (value.GetType()) {
    case rapidjson::kNullType:
    case rapidjson::kFalseType: return false;
    case rapidjson::kTrueType: return true;
    case rapidjson::kStringType: return value.GetStringLength() > 0;
    case rapidjson::kArrayType: return !value.Empty();
    case rapidjson::kObjectType: return value.MemberCount() > 0;
    case rapidjson::kNumberType:
      if (value.IsDouble()) return value.GetDouble() != 0.0;  // NaN counts as given
      if (value.IsInt64()) return value.GetInt64() != 0;
      // Only integers above the signed 64-bit range reach this line.
      return value.GetUint64() != 0;
  }
  return false;
}

}  // namespace labeld::service
