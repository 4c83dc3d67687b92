#include "http/message.hpp"

#include <algorithm>
#include <cctype>

namespace labeld::http {

namespace {

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](unsigned char x, unsigned char y) {
    return std::tolower(x) == std::tolower(y);
  });
}

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (same_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

}  // namespace labeld::http
