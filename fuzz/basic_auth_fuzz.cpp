// libFuzzer target: any "Authorization" header value. The reader must never crash, and
// what it gives back must be what a browser could have sent: valid UTF-8 on both sides,
// and together with a colon exactly the decoded text when that text was UTF-8.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "core/base64.hpp"
#include "core/utf8.hpp"
#include "service/auth.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view header(reinterpret_cast<const char*>(data), size);
  const auto credentials = labeld::service::parse_basic_credentials(header);
  if (!credentials) return 0;
  if (!labeld::is_valid_utf8(credentials->username) || !labeld::is_valid_utf8(credentials->password)) std::abort();
  // The name never holds the colon that separates it from the password.
  if (credentials->username.find(':') != std::string_view::npos) std::abort();

  const auto blank = header.find(' ');
  if (blank == std::string_view::npos) std::abort();
  const auto decoded = labeld::lenient_base64_decode(header.substr(blank + 1), labeld::HighBytes::skip);
  if (decoded.status != labeld::Base64Status::ok) std::abort();
  if (labeld::is_valid_utf8(decoded.bytes) && credentials->username + ":" + credentials->password != decoded.bytes) {
    std::abort();
  }
  return 0;
}
