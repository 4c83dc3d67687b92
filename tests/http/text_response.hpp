#pragma once
// The answer of the tests' own routes: plain text.

#include <string>
#include <utility>

#include "http/message.hpp"

namespace labeld::testing_support {

inline http::Response text_response(std::string body) {
  http::Response answer;
  answer.headers.emplace_back("Content-Type", "text/plain");
  answer.body = std::move(body);
  return answer;
}

}  // namespace labeld::testing_support
