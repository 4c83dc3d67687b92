#pragma once
// The two kinds of failure inside a print request. A value_error is answered with
// the "bad value" reply; every other exception is the general kind.

#include <stdexcept>
#include <string>

namespace labeld {

// A received value that has the right type but cannot be used (NaN where a size is
// needed, a data URL that does not decode, text that no loaded font can draw).
class value_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

// A font or file that cannot be read: missing, unreadable, a folder, not a font.
class io_error : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

}  // namespace labeld
