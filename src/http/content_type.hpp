#pragma once
// What a file's name says about its content.

#include <string>
#include <string_view>

namespace labeld::http {

struct ContentType {
  std::string type;      // "image/png"; "application/octet-stream" for an unknown extension
  std::string encoding;  // "gzip" for "x.js.gz"; empty when the name marks no compression
};

// By extension, without regard to case. A compression extension ("gz", "br", ...) gives
// the encoding, and the extension before it the type.
ContentType content_type_for(std::string_view filename);

}  // namespace labeld::http
