/*
 * Answers a request for one file on disk. examine reads the file's size and time and builds its
 * ETag. file_answer then weighs If-Modified-Since, If-None-Match and If-Match, and sets the type,
 * disposition and validator headers. It then narrows the body to one byte range, answers 304, 412
 * or 416 without a body, or names the whole file. The body is only described by path, offset and
 * length, so no file content is read here.
 */
#include "http/file_answer.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zlib.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <optional>
#include <string_view>
#include <vector>

#include "core/errors.hpp"
#include "core/text_form.hpp"
#include "http/content_type.hpp"
#include "http/http_date.hpp"

namespace labeld::http {

namespace {

struct FileFacts {
  std::uint64_t size = 0;
  std::int64_t mtime_seconds = 0;  // whole seconds, as Last-Modified states them
  std::string etag;                // with its double quotes
};

// One tag from an If-Match or If-None-Match list; opaque is a view into the header text, so it
// stays valid only while that text lives.
struct EntityTag {
  bool weak = false;
  std::string_view opaque;  // between the quotes
};

struct TagList {
  bool any = false;  // "*"
  std::vector<EntityTag> tags;
};

struct ByteRange {
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

// The tag is a quote, the mtime with its fraction of a second as text_form writes it, "-", the
// size, "-", the Adler-32 of the path, and a closing quote. Because the fraction is kept, a change
// within one second alters the tag even though Last-Modified, in whole seconds, stays the same.
FileFacts examine(const std::string& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) {
    throw io_error("cannot examine " + path + ": " + std::strerror(errno));
  }
  // Checked here rather than when the body is read, so a file we may not read fails as
  // this request's failure instead of after the status line has gone out.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_error("cannot open " + path + " for reading: " + std::strerror(errno));
  ::close(fd);

  FileFacts facts;
  facts.size = static_cast<std::uint64_t>(info.st_size);
  facts.mtime_seconds = static_cast<std::int64_t>(info.st_mtim.tv_sec);
  const double mtime = static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) * 1e-9;
  const uLong checksum =
      adler32(adler32(0L, Z_NULL, 0), reinterpret_cast<const Bytef*>(path.data()), static_cast<uInt>(path.size()));
  facts.etag.append("\"").append(text_form(mtime)).append("-").append(std::to_string(facts.size));
  facts.etag.append("-").append(std::to_string(checksum)).append("\"");
  return facts;
}

// A list of entity tags as If-Match and If-None-Match carry them. A tag sent without
// quotes is taken as if it had them, since some clients send it that way.
TagList parse_tags(std::string_view value) {
  TagList list;
  std::size_t i = 0;
  // Spaces, tabs and commas separate entries; for `W/"a", "b"` the list holds a weak "a" and a
  // strong "b".
  while (i < value.size()) {
    if (value[i] == ' ' || value[i] == '\t' || value[i] == ',') {
      ++i;
      continue;
    }
    if (value[i] == '*') {
      list.any = true;
      ++i;
      continue;
    }
    EntityTag tag;
    if (value.substr(i).starts_with("W/")) {
      tag.weak = true;
      i += 2;
    }
    // A quote never closed takes the rest of the text as the tag; an unquoted tag runs to the next
    // comma, its blanks trimmed.
    if (i < value.size() && value[i] == '"') {
      const std::size_t close = value.find('"', i + 1);
      const std::size_t end = close == std::string_view::npos ? value.size() : close;
      tag.opaque = value.substr(i + 1, end - i - 1);
      i = end + 1;
    } else {
      const std::size_t end = std::min(value.find(',', i), value.size());
      tag.opaque = trim_blanks(value.substr(i, end - i));
      i = end;
    }
    list.tags.push_back(tag);
  }
  return list;
}

// Drops the first and last characters, the quotes examine always puts around the tag.
std::string_view opaque_of(const std::string& etag) { return std::string_view(etag).substr(1, etag.size() - 2); }

// If-None-Match compares weakly: a tag sent with W/ still matches the file's tag.
bool weak_match(const TagList& list, const std::string& etag) {
  return list.any || std::ranges::any_of(list.tags, [&](const EntityTag& t) { return t.opaque == opaque_of(etag); });
}

// If-Match compares strongly, so a W/ tag never matches, while "*" matches any file.
bool strong_match(const TagList& list, const std::string& etag) {
  return list.any ||
         std::ranges::any_of(list.tags, [&](const EntityTag& t) { return !t.weak && t.opaque == opaque_of(etag); });
}

// Whether the file is still what the client's If-Range names: a strong tag or a date.
bool if_range_holds(std::string_view value, const FileFacts& facts) {
  value = trim_blanks(value);
  // A weak tag never holds, and a quoted one must equal the whole ETag, quotes included. Anything
  // else is read as a date, which holds when the file is no newer than it: modified at second 100,
  // a date of 100 holds and 99 fails.
  if (value.starts_with("W/")) return false;
  if (value.starts_with("\"")) return value == facts.etag;
  const auto date = parse_http_date(value);
  return date && facts.mtime_seconds <= *date;
}

std::optional<std::uint64_t> parse_position(std::string_view digits) {
  // Only plain digits pass, so signs, blanks and "0x" fail; a number above 2^64-1 fails in
  // from_chars.
  if (digits.empty() || !std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
  std::uint64_t value = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

// One range of unit "bytes" that starts inside a file of `size` > 0 bytes, its end cut
// to the file's end; nothing for every other Range value.
std::optional<ByteRange> parse_range(std::string_view value, std::uint64_t size) {
  // With size 1000, "bytes=-200" gives 800-999, "bytes=500-" gives 500-999, and "bytes=900-2000"
  // is cut to 900-999. "bytes=1000-", "bytes=-0", "bytes=-1001" and any value with a comma give
  // nothing.
  value = trim_blanks(value);
  const std::size_t equals = value.find('=');
  if (equals == std::string_view::npos || !same_ignoring_case(trim_blanks(value.substr(0, equals)), "bytes")) {
    return std::nullopt;
  }
  const std::string_view range_text = trim_blanks(value.substr(equals + 1));
  const std::size_t dash = range_text.find('-');
  if (range_text.find(',') != std::string_view::npos || dash == std::string_view::npos) return std::nullopt;
  const std::string_view first_text = trim_blanks(range_text.substr(0, dash));
  const std::string_view last_text = trim_blanks(range_text.substr(dash + 1));
  if (first_text.empty()) {
    const auto suffix = parse_position(last_text);
    if (!suffix || *suffix == 0 || *suffix > size) return std::nullopt;
    return ByteRange{size - *suffix, size - 1};
  }
  const auto first = parse_position(first_text);
  if (!first || *first >= size) return std::nullopt;
  if (last_text.empty()) return ByteRange{*first, size - 1};
  const auto last = parse_position(last_text);
  if (!last || *last < *first) return std::nullopt;
  return ByteRange{*first, std::min(*last, size - 1)};
}

bool is_token_char(unsigned char c) {
  return std::isalnum(c) != 0 ||
         std::string_view("!#$%&'*+-.^_`|~").find(static_cast<char>(c)) != std::string_view::npos;
}

std::string token_or_quoted(std::string_view text) {
  if (!text.empty() && std::ranges::all_of(text, [](unsigned char c) { return c < 0x80 && is_token_char(c); })) {
    return std::string(text);
  }
  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') quoted += '\\';
    quoted += c;
  }
  return quoted + "\"";
}

// Used for 304, 412 and 416; only the headers passed in go out, none of the file's type or
// disposition.
Response bodiless(int status, Headers headers) {
  Response answer;
  answer.status = status;
  answer.headers = std::move(headers);
  return answer;
}

bool is_printable_ascii(unsigned char c) { return c >= 0x20 && c < 0x7F; }

}  // namespace

std::string inline_disposition(std::string_view base_name) {
  if (std::ranges::all_of(base_name, [](unsigned char c) { return is_printable_ascii(c); })) {
    return "inline; filename=" + token_or_quoted(base_name);
  }
  // Control characters count as unsafe here too: the plain form must never carry a line break.
  std::string reduced;
  // The plain filename keeps only the printable ASCII bytes, so "é.txt" gives ".txt" there.
  std::ranges::copy_if(base_name, std::back_inserter(reduced), [](unsigned char c) { return is_printable_ascii(c); });
  static constexpr char HEX[] = "0123456789ABCDEF";
  std::string encoded;
  for (const char c : base_name) {
    const auto byte = static_cast<unsigned char>(c);
    // The bytes kept bare are the token characters except ', * and %, which are percent-encoded.
    // "é.txt" in UTF-8 becomes "%C3%A9.txt".
    if (byte < 0x80 &&
        (std::isalnum(byte) != 0 || std::string_view("!#$&+-.^_`|~").find(c) != std::string_view::npos)) {
      encoded += c;
    } else {
      encoded += '%';
      encoded += HEX[byte >> 4];
      encoded += HEX[byte & 0x0F];
    }
  }
  return "inline; filename=" + token_or_quoted(reduced) + "; filename*=UTF-8''" + encoded;
}

Response file_answer(const Request& request, const std::string& path) {
  const FileFacts facts = examine(path);
  const std::string last_modified = format_http_date(facts.mtime_seconds);
  // Conditional headers and ranges count only for GET and HEAD; any other method gets the whole
  // file with no precondition checked.
  const bool conditional = request.method == "GET" || request.method == "HEAD";

  bool not_modified = false;
  if (conditional) {
    if (const auto since = request.header("If-Modified-Since")) {
      const auto date = parse_http_date(trim_blanks(*since));
      not_modified = date && *date >= facts.mtime_seconds;
    }
    // If-None-Match, when present, replaces the If-Modified-Since result rather than adding to it.
    if (const auto none_match = request.header("If-None-Match")) {
      not_modified = weak_match(parse_tags(*none_match), facts.etag);
    }
    if (const auto match = request.header("If-Match")) {
      not_modified = !strong_match(parse_tags(*match), facts.etag);
      // A failed If-Match refuses ranges too: a client resuming a download must not get
      // bytes of a file that changed under it.
      if (not_modified) return bodiless(412, {});
    }
  }

  Response answer;
  const ContentType type = content_type_for(path);
  answer.headers.emplace_back("Content-Type", type.type);
  // With no slash in path, rfind gives npos and npos + 1 wraps to 0, so the whole path is the base
  // name.
  answer.headers.emplace_back("Content-Disposition", inline_disposition(path.substr(path.rfind('/') + 1)));
  if (!type.encoding.empty()) answer.headers.emplace_back("Content-Encoding", type.encoding);
  answer.headers.emplace_back("Last-Modified", last_modified);
  answer.headers.emplace_back("Cache-Control", "no-cache");
  answer.headers.emplace_back("ETag", facts.etag);
  answer.headers.emplace_back("Accept-Ranges", "bytes");

  const auto range_header = request.header("Range");
  const auto if_range = request.header("If-Range");
  // A range is served only for a non-empty file and only when If-Range is absent or still holds. A
  // failed If-Range falls through to the checks below and the whole file.
  if (conditional && facts.size > 0 && range_header && (!if_range || if_range_holds(*if_range, facts))) {
    const std::string size_text = std::to_string(facts.size);
    const auto range = parse_range(*range_header, facts.size);
    if (!range) {
      return bodiless(416, {{"Content-Range", "bytes */" + size_text}});
    }
    answer.status = 206;
    // For 900-999 of 1000 bytes this gives "bytes 900-999/1000" and a body of 100 bytes from
    // offset 900.
    answer.headers.emplace_back("Content-Range", "bytes " + std::to_string(range->first) + "-" +
                                                     std::to_string(range->last) + "/" + size_text);
    answer.file = FileBody{path, range->first, range->last - range->first + 1};
    return answer;
  }
  if (not_modified) {
    return bodiless(304, {{"Last-Modified", last_modified}, {"Cache-Control", "no-cache"}, {"ETag", facts.etag}});
  }
  answer.file = FileBody{path, 0, facts.size};
  return answer;
}

}  // namespace labeld::http
