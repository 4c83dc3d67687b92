#pragma once
// Font files for tests: DejaVu Sans from the system, and collections and broken files made
// from it in a scratch folder that disappears with the fixture.

#include <cstdint>
#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "raster/text_layout.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::raster {

// Readable boxes in GoogleTest's failure messages.
inline void PrintTo(const TextBox& box, std::ostream* out) {
  *out << "(" << box.left << ", " << box.top << ", " << box.right << ", " << box.bottom << ")";
}

}  // namespace labeld::raster

namespace labeld::testing_support {

inline const std::string DEJAVU_SANS = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
inline const std::string DEJAVU_SANS_MONO = "/usr/share/fonts/truetype/dejavu/DejaVuSansMono.ttf";

// A TrueType collection holding `fonts` in order. Table offsets in a collection count from
// the start of the file, so each font's table records are moved by where the font lands.
inline std::string make_collection(const std::vector<std::string>& fonts) {
  auto put32 = [](std::string& out, std::size_t at, std::uint32_t v) {
    for (int k = 0; k < 4; ++k) out[at + k] = static_cast<char>(v >> (24 - 8 * k));
  };
  auto get32 = [](const std::string& in, std::size_t at) {
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | static_cast<unsigned char>(in[at + k]);
    return v;
  };
  std::string out(12 + 4 * fonts.size(), '\0');
  out.replace(0, 4, "ttcf");
  put32(out, 4, 0x00010000);
  put32(out, 8, static_cast<std::uint32_t>(fonts.size()));
  for (std::size_t f = 0; f < fonts.size(); ++f) {
    const auto start = static_cast<std::uint32_t>(out.size());
    put32(out, 12 + 4 * f, start);
    std::string font = fonts[f];
    const unsigned tables = (static_cast<unsigned char>(font[4]) << 8) | static_cast<unsigned char>(font[5]);
    for (unsigned t = 0; t < tables; ++t) {
      const std::size_t offset_field = 12 + 16 * t + 8;
      put32(font, offset_field, get32(font, offset_field) + start);
    }
    out += font;
    out.resize((out.size() + 3) / 4 * 4, '\0');
  }
  return out;
}

// Paths in a scratch folder, as the text that font loading and discovery take.
class FontFolder {
 public:
  std::string file(const std::string& name, const std::string& bytes) const {
    testing_support::write_file(dir_.path() / name, bytes);
    return missing(name);
  }
  std::string folder(const std::string& name) const {
    std::filesystem::create_directory(dir_.path() / name);
    return missing(name);
  }
  std::string missing(const std::string& name) const { return (dir_.path() / name).string(); }

 private:
  testing_support::ScratchDir dir_;
};

}  // namespace labeld::testing_support
