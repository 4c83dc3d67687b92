/*
 * Maps a file name to a media type and a content encoding by its extensions, compared in lower
 * case. A last extension found among the compression ones becomes the encoding and is stripped.
 * The extension before it then picks the type, with application/octet-stream when none is known.
 */
#include "http/content_type.hpp"

#include <algorithm>
#include <array>
#include <cctype>
#include <utility>

namespace labeld::http {

namespace {

using Pair = std::pair<std::string_view, std::string_view>;

constexpr std::array<Pair, 26> TYPES{{
    {".png", "image/png"},
    {".jpg", "image/jpeg"},
    {".jpeg", "image/jpeg"},
    {".gif", "image/gif"},
    {".webp", "image/webp"},
    {".bmp", "image/bmp"},
    {".svg", "image/svg+xml"},
    {".ico", "image/vnd.microsoft.icon"},
    {".json", "application/json"},
    {".map", "application/json"},
    {".pdf", "application/pdf"},
    {".xml", "application/xml"},
    {".wasm", "application/wasm"},
    {".zip", "application/zip"},
    {".tar", "application/x-tar"},
    {".html", "text/html; charset=utf-8"},
    {".htm", "text/html; charset=utf-8"},
    {".css", "text/css; charset=utf-8"},
    {".js", "text/javascript; charset=utf-8"},
    {".mjs", "text/javascript; charset=utf-8"},
    {".txt", "text/plain; charset=utf-8"},
    {".csv", "text/csv; charset=utf-8"},
    {".woff", "font/woff"},
    {".woff2", "font/woff2"},
    {".ttf", "font/ttf"},
    {".otf", "font/otf"},
}};

constexpr std::array<Pair, 5> ENCODINGS{{
    {".gz", "gzip"},
    {".br", "br"},
    {".bz2", "bzip2"},
    {".xz", "xz"},
    {".z", "compress"},
}};

std::string_view lookup(const auto& table, std::string_view extension) {
  // Linear search on the first element of each pair; an unknown extension gives an empty view.
  const auto* found = std::ranges::find(table, extension, &Pair::first);
  return found == table.end() ? std::string_view() : found->second;
}

// ".gz" of "a.JS.GZ" in lower case; empty when the name has no dot (a leading dot of a
// hidden file does not start an extension).
std::string last_extension(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  // A name like ".gz" has its only dot first, so it has no extension and gets no encoding.
  if (dot == std::string_view::npos || dot == 0) return "";
  std::string extension(name.substr(dot));
  std::ranges::transform(extension, extension.begin(), [](unsigned char c) { return std::tolower(c); });
  return extension;
}

}  // namespace

ContentType content_type_for(std::string_view filename) {
  // Without a '/', rfind gives npos and npos + 1 wraps to 0, so the whole name is taken.
  std::string_view name = filename.substr(filename.rfind('/') + 1);
  ContentType result;
  std::string extension = last_extension(name);
  // For "app.JS.GZ", ".gz" gives gzip, and "app.JS" then gives ".js", hence text/javascript.
  if (const auto encoding = lookup(ENCODINGS, extension); !encoding.empty()) {
    result.encoding = encoding;
    name.remove_suffix(extension.size());
    extension = last_extension(name);
  }
  const auto type = lookup(TYPES, extension);
  // "data.gz" leaves "data" with no extension, so it is application/octet-stream with gzip
  // encoding.
  result.type = type.empty() ? "application/octet-stream" : type;
  return result;
}

}  // namespace labeld::http
