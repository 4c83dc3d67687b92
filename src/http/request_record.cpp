#include "http/request_record.hpp"

#include <array>
#include <cstdio>

#include "core/text_form.hpp"
#include "http/url.hpp"

namespace labeld::http {

namespace {

constexpr std::array<const char*, 12> MONTHS{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                             "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};

std::string colours_for(int status) {
  if (status == 200) return "";
  if (status >= 100 && status < 200) return colour(1);
  if (status == 304) return colour(36);
  if (status >= 300 && status < 400) return colour(32);
  if (status == 404) return colour(33);
  if (status >= 400 && status < 500) return colour(31) + colour(1);
  return colour(35) + colour(1);
}

}  // namespace

std::string colour(int code) { return "\x1b[" + std::to_string(code) + "m"; }

std::string request_record(std::string_view client_address, const std::tm& local_time, std::string_view request_line,
                           int status) {
  char when[32];
  std::snprintf(when, sizeof when, "%02d/%s/%04d %02d:%02d:%02d", local_time.tm_mday,
                MONTHS[static_cast<std::size_t>(local_time.tm_mon) % MONTHS.size()], local_time.tm_year + 1900,
                local_time.tm_hour, local_time.tm_min, local_time.tm_sec);
  std::string line(client_address);
  line.append(" - - [").append(when).append("] \"");
  // The record is written with its colour codes as they are, so the request line's own
  // controls (C1 ones can come through the display form's decoding) are made visible here.
  const std::string shown = with_controls_escaped(request_line);
  const std::string colours = colours_for(status);
  if (colours.empty()) {
    line.append(shown);
  } else {
    line.append(colours).append(shown).append(colour(0));
  }
  line.append("\" ").append(std::to_string(status)).append(" -");
  return line;
}

std::string request_line_for_log(std::string_view method, std::string_view target, std::string_view version) {
  if (method.empty()) return "";  // the request line itself could not be read
  std::string line(method);
  line.append(" ").append(target_for_display(target)).append(" ").append(version);
  if (line.size() <= LOGGED_REQUEST_LINE_LIMIT) return line;
  // Cut where a character starts, so the log stays readable UTF-8.
  std::size_t cut = LOGGED_REQUEST_LINE_LIMIT;
  while (cut > 0 && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) --cut;
  const std::size_t whole = line.size();
  line.resize(cut);
  line.append("... [cut, ").append(std::to_string(whole)).append(" bytes in all]");
  return line;
}

}  // namespace labeld::http
