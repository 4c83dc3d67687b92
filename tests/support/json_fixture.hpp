#pragma once
// JSON values written inline in tests.

#include <stdexcept>
#include <string>

#include "core/json.hpp"

namespace labeld::testing_support {

inline JsonDocument json(const std::string& text) {
  auto document = parse_json(text);
  if (!document) throw std::runtime_error("test JSON does not parse: " + text);
  return std::move(*document);
}

}  // namespace labeld::testing_support
