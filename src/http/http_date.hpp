#pragma once
// Dates as HTTP writes them: "Wed, 05 Mar 2025 14:07:09 GMT".

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace labeld::http {

// Seconds since the epoch as an HTTP date in GMT.
std::string format_http_date(std::int64_t seconds);

// The current time as an HTTP date.
std::string http_date_now();

// Reads the preferred form and the two obsolete forms that older clients still send
// ("Wednesday, 05-Mar-25 14:07:09 GMT", "Wed Mar  5 14:07:09 2025"); nothing for any
// other text.
std::optional<std::int64_t> parse_http_date(std::string_view text);

}  // namespace labeld::http
