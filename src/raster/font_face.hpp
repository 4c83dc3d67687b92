#pragma once
// A scalable font face at one pixel size, loaded from a file or from the copy of the
// built-in default font (DejaVu Sans) compiled into the binary.

#include <memory>
#include <optional>
#include <string>

#include <ft2build.h>
#include FT_FREETYPE_H

namespace labeld::raster {

class FontFace {
 public:
  // The first face of the file (of a collection, face 0) at `pixel_size` pixels per em.
  // Throws labeld::io_error when the path is missing, unreadable, a directory, or not a
  // scalable font FreeType can open; std::invalid_argument for a size below 1.
  static FontFace load(const std::string& path, int pixel_size);

  // The built-in default font; needs no file and fails only for a size below 1.
  static FontFace load_default(int pixel_size);

  FontFace(FontFace&&) noexcept;
  FontFace& operator=(FontFace&&) noexcept;
  ~FontFace();

  // The file it came from; none for the built-in default font.
  const std::optional<std::string>& path() const { return path_; }
  int pixel_size() const { return pixel_size_; }
  bool is_default() const { return !path_; }

  // Owned by this object. Each face has a FreeType library of its own, so faces on
  // different threads share no FreeType state; one face serves one thread at a time.
  FT_Face ft_face() const;

 private:
  struct Handles;
  FontFace(std::unique_ptr<Handles> handles, std::optional<std::string> path, int pixel_size);

  std::unique_ptr<Handles> handles_;
  std::optional<std::string> path_;
  int pixel_size_ = 0;
};

}  // namespace labeld::raster
