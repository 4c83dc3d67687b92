#pragma once
// The route table: which handler answers which path and method, and the links back to
// each route by its endpoint name.

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "http/message.hpp"

namespace labeld::http {

// Runs on the request's thread; may throw (the server answers 500 and logs the failure).
using Handler = std::function<Response(const Request&, const PathParams&)>;

struct Route {
  std::vector<std::string> methods;  // "GET" also answers HEAD; OPTIONS is the server's
  std::string pattern;               // "/static/history/<task_id>/<filename>", "/static/<path:filename>"
  std::string endpoint;              // the name links are built from
  bool login = false;                // the login guard runs before the handler
  Handler handler;
};

// What a path and method come to.
struct RouteLookup {
  const Route* route = nullptr;  // the route that answers, when one takes the method
  PathParams params;             // its variables, from the (already decoded) path
  // Every method that some route fitting the path answers, HEAD and OPTIONS included,
  // sorted; empty when no route fits the path at all.
  std::vector<std::string> allowed;
};

class Router {
 public:
  // Pattern segments are literal text, "<name>" (one segment) or "<path:name>" (one or
  // more segments, last in the pattern only). Throws std::invalid_argument for any other
  // pattern and for an endpoint name that is already taken.
  void add(Route route);

  // `path` is the percent-decoded request path. A literal segment beats "<name>", which
  // beats "<path:name>", segment by segment from the left; equal patterns go by the order
  // they were added in.
  RouteLookup find(std::string_view path, std::string_view method) const;

  // The path of the endpoint's route with each variable percent-encoded as UTF-8.
  // Throws std::invalid_argument for an unknown endpoint or when `values` do not name
  // exactly the route's variables.
  std::string url_for(std::string_view endpoint, const PathParams& values) const;

 private:
  enum class SegmentKind { literal, variable, path_variable };
  struct Segment {
    SegmentKind kind;
    std::string text;  // the literal, or the variable's name
  };
  struct Entry {
    Route route;
    std::vector<Segment> segments;
  };

  static bool matches(const Entry& entry, const std::vector<std::string_view>& parts, PathParams& params);

  std::vector<Entry> entries_;
};

}  // namespace labeld::http
