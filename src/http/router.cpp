/*
 * Compiles each route pattern into segments once, when it is added, and answers lookups and link
 * building from those segments. `add` checks the pattern and that its endpoint is new, then stores
 * an entry in add order. `find` splits the decoded path the same way and tries every entry through
 * `matches`, gathering the methods of each fitting route and keeping the most specific one that
 * takes the method. `url_for` walks one entry's segments to rebuild its path from named values.
 */
#include "http/router.hpp"

#include <algorithm>
#include <stdexcept>

#include "http/url.hpp"

namespace labeld::http {

namespace {

// "/a/b" -> {"a", "b"}; "/" -> {}; "/a/" -> {"a", ""}. Only paths that start with "/" split.
std::vector<std::string_view> split_path(std::string_view path) {
  std::vector<std::string_view> parts;
  // Both "" and "/" give no parts, so "/" fits only a pattern with no segments; "/a//b" gives
  // {"a", "", "b"}.
  if (path.size() <= 1) return parts;
  std::size_t start = 1;
  while (true) {
    const std::size_t slash = path.find('/', start);
    if (slash == std::string_view::npos) {
      parts.push_back(path.substr(start));
      return parts;
    }
    parts.push_back(path.substr(start, slash - start));
    start = slash + 1;
  }
}

bool is_variable_name(std::string_view name) {
  return !name.empty() && std::ranges::all_of(name, [](char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
  });
}

bool route_takes(const Route& route, std::string_view method) {
  return std::ranges::any_of(route.methods, [&](const std::string& own) {
    return own == method || (method == "HEAD" && own == "GET");
  });
}

}  // namespace

void Router::add(Route route) {
  if (route.pattern.empty() || route.pattern.front() != '/') {
    throw std::invalid_argument("route pattern must start with '/': " + route.pattern);
  }
  if (std::ranges::any_of(entries_, [&](const Entry& e) { return e.route.endpoint == route.endpoint; })) {
    throw std::invalid_argument("endpoint already has a route: " + route.endpoint);
  }
  std::vector<Segment> segments;
  const auto parts = split_path(route.pattern);
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string_view part = parts[i];
    if (part.empty()) throw std::invalid_argument("empty segment in route pattern: " + route.pattern);
    // A part without '<' or '>' is literal; anything else, such as "a<b>" or "<a", must pass the
    // whole-segment check below.
    if (part.front() != '<' && part.find_first_of("<>") == std::string_view::npos) {
      segments.push_back({SegmentKind::literal, std::string(part)});
      continue;
    }
    if (part.front() != '<' || part.back() != '>') {
      throw std::invalid_argument("a variable must fill its whole segment: " + route.pattern);
    }
    // "<path:file>" leaves the name "file"; "<>" leaves an empty name, which is_variable_name
    // rejects.
    std::string_view name = part.substr(1, part.size() - 2);
    SegmentKind kind = SegmentKind::variable;
    if (name.starts_with("path:")) {
      name.remove_prefix(5);
      kind = SegmentKind::path_variable;
      if (i + 1 != parts.size()) throw std::invalid_argument("<path:...> must come last: " + route.pattern);
    }
    if (!is_variable_name(name)) throw std::invalid_argument("bad variable in route pattern: " + route.pattern);
    segments.push_back({kind, std::string(name)});
  }
  entries_.push_back({std::move(route), std::move(segments)});
}

bool Router::matches(const Entry& entry, const std::vector<std::string_view>& parts, PathParams& params) {
  // Cleared on every call because `find` reuses one PathParams for all entries, and a failed match
  // may have left values in it.
  params.clear();
  const auto& segments = entry.segments;
  std::size_t i = 0;
  for (; i < segments.size(); ++i) {
    const Segment& segment = segments[i];
    if (segment.kind == SegmentKind::path_variable) {
      // Every remaining part must be a real segment: "a//b" or a trailing "/" never fits.
      if (i >= parts.size()) return false;
      // Example: segments {static, <path:filename>} against parts {"static", "css", "a.css"} give
      // filename = "css/a.css".
      if (std::any_of(parts.begin() + static_cast<std::ptrdiff_t>(i), parts.end(),
                      [](std::string_view p) { return p.empty(); })) {
        return false;
      }
      std::string joined;
      for (std::size_t k = i; k < parts.size(); ++k) {
        if (k > i) joined += '/';
        joined.append(parts[k]);
      }
      params.emplace_back(segment.text, std::move(joined));
      return true;
    }
    // A literal or variable segment with no part left means the path is shorter than the pattern.
    if (i >= parts.size()) return false;
    if (segment.kind == SegmentKind::literal) {
      if (parts[i] != segment.text) return false;
    } else {
      if (parts[i].empty()) return false;
      params.emplace_back(segment.text, std::string(parts[i]));
    }
  }
  // Parts left over mean the path is longer than the pattern.
  return i == parts.size();
}

RouteLookup Router::find(std::string_view path, std::string_view method) const {
  RouteLookup lookup;
  if (path.empty() || path.front() != '/') return lookup;
  const auto parts = split_path(path);
  const Entry* best = nullptr;
  PathParams params;
  for (const Entry& entry : entries_) {
    if (!matches(entry, parts, params)) continue;
    // Collected before the method check, so a path that fits only under other methods still
    // reports them and leaves `route` null.
    for (const std::string& m : entry.route.methods) lookup.allowed.push_back(m);
    if (!route_takes(entry.route, method)) continue;
    // Relies on the enum order literal < variable < path_variable, so the first differing segment
    // decides. For "/static/x", "/static/<name>" beats "/static/<path:filename>". The strict
    // comparison keeps the earlier entry on a tie.
    const auto more_specific = [](const Segment& a, const Segment& b) { return a.kind < b.kind; };
    if (best == nullptr || std::ranges::lexicographical_compare(entry.segments, best->segments, more_specific)) {
      best = &entry;
      lookup.params = params;
    }
  }
  if (lookup.allowed.empty()) return lookup;
  // Sorting before unique drops duplicates, such as GET coming from two routes.
  if (std::ranges::find(lookup.allowed, "GET") != lookup.allowed.end()) lookup.allowed.emplace_back("HEAD");
  lookup.allowed.emplace_back("OPTIONS");
  std::sort(lookup.allowed.begin(), lookup.allowed.end());
  lookup.allowed.erase(std::unique(lookup.allowed.begin(), lookup.allowed.end()), lookup.allowed.end());
  // `allowed` with a null `route` means the path fits but the method does not.
  if (best != nullptr) lookup.route = &best->route;
  return lookup;
}

std::string Router::url_for(std::string_view endpoint, const PathParams& values) const {
  const auto entry = std::ranges::find_if(entries_, [&](const Entry& e) { return e.route.endpoint == endpoint; });
  if (entry == entries_.end()) throw std::invalid_argument("no route for endpoint " + std::string(endpoint));
  std::string url;
  std::size_t used = 0;
  for (const Segment& segment : entry->segments) {
    url += '/';
    if (segment.kind == SegmentKind::literal) {
      url += segment.text;
      continue;
    }
    // A value is looked up by the variable's name; `used` counts segments filled, so an extra
    // value or one with an unknown name throws below.
    const auto value = std::ranges::find(values, segment.text, &PathParams::value_type::first);
    if (value == values.end()) {
      throw std::invalid_argument("missing value for " + segment.text + " of endpoint " + std::string(endpoint));
    }
    url += percent_encode_path(value->second);
    ++used;
  }
  if (used != values.size())
    throw std::invalid_argument("values that endpoint " + std::string(endpoint) + " does not take");
  // A pattern of "/" has no segments, so the loop leaves `url` empty.
  return url.empty() ? "/" : url;
}

}  // namespace labeld::http
