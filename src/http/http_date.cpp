/*
 * Writes and reads HTTP dates. format_http_date turns epoch seconds into the GMT form through
 * gmtime_r. parse_http_date tries the preferred form and then the two obsolete ones, each a chain
 * of Cursor steps that must consume the whole text. It then checks the field ranges and converts
 * with timegm.
 */
#include "http/http_date.hpp"

#include <array>
#include <charconv>
#include <cstdio>
#include <ctime>

namespace labeld::http {

namespace {

constexpr std::array<std::string_view, 7> DAYS{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
constexpr std::array<std::string_view, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                                  "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

// Consumes text from the front of `rest`, or reports that it is not there.
struct Cursor {
  std::string_view rest;

  bool literal(std::string_view text) {
    if (!rest.starts_with(text)) return false;
    rest.remove_prefix(text.size());
    return true;
  }

  // Exactly `min`..`max` digits.
  std::optional<int> number(std::size_t min, std::size_t max) {
    std::size_t n = 0;
    while (n < rest.size() && n < max && rest[n] >= '0' && rest[n] <= '9') ++n;
    if (n < min) return std::nullopt;
    int value = 0;
    // At most four digits reach from_chars here, so the value always fits an int.
    std::from_chars(rest.data(), rest.data() + n, value);
    rest.remove_prefix(n);
    return value;
  }

  std::optional<int> month() {
    for (std::size_t i = 0; i < MONTHS.size(); ++i) {
      // Names match with their case, so "nov" fails.
      if (literal(MONTHS[i])) return static_cast<int>(i);
    }
    return std::nullopt;
  }

  // "HH:MM:SS"
  bool clock(std::tm& tm) {
    const auto h = number(2, 2);
    if (!h || !literal(":")) return false;
    const auto m = number(2, 2);
    if (!m || !literal(":")) return false;
    const auto s = number(2, 2);
    if (!s) return false;
    tm.tm_hour = *h;
    tm.tm_min = *m;
    tm.tm_sec = *s;
    return true;
  }

  // Skips a day name that ends at `end`.
  bool day_name(std::string_view end) {
    // Only the length is checked: at least three characters of any kind before `end`, so "Sunday,
    // " and "Xyz, " both pass.
    const std::size_t stop = rest.find(end);
    if (stop == std::string_view::npos || stop < 3) return false;
    rest.remove_prefix(stop + end.size());
    return true;
  }
};

bool parse_imf(std::string_view text, std::tm& tm) {  // Sun, 06 Nov 1994 08:49:37 GMT
  Cursor c{text};
  if (!c.day_name(", ")) return false;
  const auto day = c.number(2, 2);
  if (!day || !c.literal(" ")) return false;
  const auto month = c.month();
  if (!month || !c.literal(" ")) return false;
  const auto year = c.number(4, 4);
  if (!year || !c.literal(" ") || !c.clock(tm) || !c.literal(" GMT") || !c.rest.empty()) return false;
  tm.tm_mday = *day;
  tm.tm_mon = *month;
  tm.tm_year = *year - 1900;
  return true;
}

bool parse_rfc850(std::string_view text, std::tm& tm) {  // Sunday, 06-Nov-94 08:49:37 GMT
  Cursor c{text};
  if (!c.day_name(", ")) return false;
  const auto day = c.number(2, 2);
  if (!day || !c.literal("-")) return false;
  const auto month = c.month();
  if (!month || !c.literal("-")) return false;
  const auto year = c.number(2, 2);
  if (!year || !c.literal(" ") || !c.clock(tm) || !c.literal(" GMT") || !c.rest.empty()) return false;
  tm.tm_mday = *day;
  tm.tm_mon = *month;
  // Two-digit years of this form are read as the nearest century; files here are all recent.
  tm.tm_year = *year < 70 ? *year + 100 : *year;
  return true;
}

bool parse_asctime(std::string_view text, std::tm& tm) {  // Sun Nov  6 08:49:37 1994
  Cursor c{text};
  if (!c.day_name(" ")) return false;
  const auto month = c.month();
  if (!month || !c.literal(" ")) return false;
  // The asctime form pads a one-digit day with a second space, as in "Nov  6", so a second space
  // is taken when present.
  c.literal(" ");
  const auto day = c.number(1, 2);
  if (!day || !c.literal(" ") || !c.clock(tm) || !c.literal(" ")) return false;
  const auto year = c.number(4, 4);
  if (!year || !c.rest.empty()) return false;
  tm.tm_mday = *day;
  tm.tm_mon = *month;
  tm.tm_year = *year - 1900;
  return true;
}

}  // namespace

std::string format_http_date(std::int64_t seconds) {
  const auto t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[40];
  // For example, 0 gives "Thu, 01 Jan 1970 00:00:00 GMT".
  std::snprintf(text, sizeof text, "%s, %02d %s %04d %02d:%02d:%02d GMT",
                DAYS[static_cast<std::size_t>(tm.tm_wday)].data(), tm.tm_mday,
                MONTHS[static_cast<std::size_t>(tm.tm_mon)].data(), tm.tm_year + 1900, tm.tm_hour, tm.tm_min,
                tm.tm_sec);
  return text;
}

std::string http_date_now() { return format_http_date(static_cast<std::int64_t>(std::time(nullptr))); }

std::optional<std::int64_t> parse_http_date(std::string_view text) {
  std::tm tm{};
  // A form that fails part way may already have set hour, minute and second, but whichever form
  // succeeds sets every field again.
  if (!parse_imf(text, tm) && !parse_rfc850(text, tm) && !parse_asctime(text, tm)) return std::nullopt;
  // The month needs no check, since month() yields only 0 to 11. A second of 60 is let through,
  // and timegm carries any excess, such as 31 Feb, into the next month.
  if (tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60) return std::nullopt;
  return static_cast<std::int64_t>(timegm(&tm));
}

}  // namespace labeld::http
