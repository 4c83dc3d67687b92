/*
 * Opens a FreeType face at one pixel size, either from a font file or from the font bytes linked
 * into the program. Both loaders check the size first, build a Handles that owns a library and a
 * face, open the face, set the size, and hand the Handles to the private constructor. A failure in
 * between throws, and the unique_ptr releases what was made. The file loader also inspects the
 * path with stat and open before FreeType sees it.
 */
#include "raster/font_face.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <new>
#include <span>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "core/errors.hpp"

namespace labeld::raster {

// Defined by the file that cmake/embed_file.cmake generates.
std::span<const unsigned char> embedded_default_font();

namespace {

// FreeType caps the pixels per em at 16 bits.
constexpr int MAX_PIXEL_SIZE = 0xFFFF;

// This FreeType is built without its own error strings; its error list still carries them.
const char* freetype_error_text(FT_Error code) {
#undef FTERRORS_H_
// FT_ERRORS_H expands these three macros over its error list, turning each entry into a case that
// returns its text. Undefining the header's guard lets it expand again here.
#define FT_ERROR_START_LIST switch (code) {
#define FT_ERRORDEF(e, v, s) \
  case v:                    \
    return s;
#define FT_ERROR_END_LIST }
#include FT_ERRORS_H
  return "unknown FreeType error";
}

std::string cannot_read(const std::string& path, const std::string& why) {
  return "cannot read font file '" + path + "': " + why;
}

// Throws std::invalid_argument for 0, any negative size, and anything above 65535.
void check_pixel_size(int pixel_size) {
  if (pixel_size < 1 || pixel_size > MAX_PIXEL_SIZE) {
    throw std::invalid_argument("font pixel size must be from 1 to 65535, got " + std::to_string(pixel_size));
  }
}

// Out of memory is the general kind of failure everywhere else; keep it so here too.
void throw_unless_memory(FT_Error code) {
  // Only the memory code becomes std::bad_alloc; for every other code the caller throws its own
  // error.
  if (code == FT_Err_Out_Of_Memory) throw std::bad_alloc();
}

// FreeType opens the file itself; looking first gives a clear reason for the usual
// mistakes and keeps it away from FIFOs and devices, where an open could block.
void check_font_file(const std::string& path) {
  struct stat info {};
  // stat follows links and reports a missing path, or one it cannot reach, with the errno text.
  if (::stat(path.c_str(), &info) != 0) throw io_error(cannot_read(path, std::generic_category().message(errno)));
  if (S_ISDIR(info.st_mode)) throw io_error(cannot_read(path, std::generic_category().message(EISDIR)));
  if (!S_ISREG(info.st_mode)) throw io_error(cannot_read(path, "not a regular file"));
  // The open only proves the file can be read, and it is closed at once.
  const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw io_error(cannot_read(path, std::generic_category().message(errno)));
  ::close(fd);
}

}  // namespace

// Owns one FreeType library and at most one face made from it; the destructor frees the face
// before its library. When FT_Init_FreeType fails the constructor throws, so no destructor runs on
// a library that was never made.
struct FontFace::Handles {
  FT_Library library = nullptr;
  FT_Face face = nullptr;

  Handles() {
    const FT_Error error = FT_Init_FreeType(&library);
    if (error != 0) {
      throw_unless_memory(error);
      throw std::runtime_error(std::string("cannot start FreeType: ") + freetype_error_text(error));
    }
  }
  ~Handles() {
    if (face != nullptr) FT_Done_Face(face);
    FT_Done_FreeType(library);
  }
  Handles(const Handles&) = delete;
  Handles& operator=(const Handles&) = delete;
};

FontFace::FontFace(std::unique_ptr<Handles> handles, std::optional<std::string> path, int pixel_size)
    : handles_(std::move(handles)), path_(std::move(path)), pixel_size_(pixel_size) {}

FontFace::FontFace(FontFace&&) noexcept = default;
FontFace& FontFace::operator=(FontFace&&) noexcept = default;
FontFace::~FontFace() = default;

FT_Face FontFace::ft_face() const { return handles_->face; }

FontFace FontFace::load(const std::string& path, int pixel_size) {
  check_pixel_size(pixel_size);
  check_font_file(path);

  // Made before the face, so any throw below still frees the library.
  auto handles = std::make_unique<Handles>();
  FT_Error error = FT_New_Face(handles->library, path.c_str(), 0, &handles->face);
  if (error != 0) {
    throw_unless_memory(error);
    throw io_error(cannot_read(path, freetype_error_text(error)));
  }
  if (!FT_IS_SCALABLE(handles->face)) throw io_error(cannot_read(path, "the font has no scalable outlines"));
  error = FT_Set_Pixel_Sizes(handles->face, 0, static_cast<FT_UInt>(pixel_size));
  if (error != 0) {
    throw_unless_memory(error);
    throw io_error(cannot_read(path, freetype_error_text(error)));
  }
  return FontFace(std::move(handles), path, pixel_size);
}

FontFace FontFace::load_default(int pixel_size) {
  check_pixel_size(pixel_size);
  const std::span<const unsigned char> bytes = embedded_default_font();

  auto handles = std::make_unique<Handles>();
  FT_Error error =
      FT_New_Memory_Face(handles->library, bytes.data(), static_cast<FT_Long>(bytes.size()), 0, &handles->face);
  // Both failures go through the one branch below.
  if (error == 0) error = FT_Set_Pixel_Sizes(handles->face, 0, static_cast<FT_UInt>(pixel_size));
  if (error != 0) {
    throw_unless_memory(error);
    throw std::runtime_error(std::string("built-in default font is unusable: ") + freetype_error_text(error));
  }
  return FontFace(std::move(handles), std::nullopt, pixel_size);
}

}  // namespace labeld::raster
