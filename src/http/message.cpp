/*
 * Header helpers: a case-blind lookup that scans the list in order, a case-blind comparison
 * through Boost.Beast, and a trim of spaces and tabs.
 */
#include "http/message.hpp"

#include <boost/beast/core/string.hpp>

namespace labeld::http {

namespace {

bool is_blank(char c) { return c == ' ' || c == '\t'; }

}  // namespace

std::optional<std::string_view> find_header(const Headers& headers, std::string_view name) {
  for (const auto& [key, value] : headers) {
    if (same_ignoring_case(key, name)) return std::string_view(value);
  }
  return std::nullopt;
}

bool same_ignoring_case(std::string_view a, std::string_view b) {
  return boost::beast::iequals(boost::beast::string_view(a.data(), a.size()),
                               boost::beast::string_view(b.data(), b.size()));
}

// Only space and tab are trimmed; CR, LF and other whitespace stay, and " a b\t" gives "a b".
std::string_view trim_blanks(std::string_view text) {
  while (!text.empty() && is_blank(text.front())) text.remove_prefix(1);
  while (!text.empty() && is_blank(text.back())) text.remove_suffix(1);
  return text;
}

}  // namespace labeld::http
