#pragma once
// The JSON answer of the print and re-print routes.

#include <string>

namespace labeld::renderer {

inline constexpr const char* STATUS_SUCCESS = "success";
inline constexpr const char* STATUS_ERROR = "error";

struct StatusReply {
  std::string status;   // STATUS_SUCCESS or STATUS_ERROR
  std::string message;  // UTF-8
  int http_status = 200;
};

// {"message":...,"status":...} with keys sorted, no spaces, everything outside printable
// ASCII escaped as \uXXXX, then one LF. Sent as "application/json" without a charset.
std::string status_reply_body(const StatusReply& reply);

}  // namespace labeld::renderer
