#pragma once
// libpng reports failures by longjmp. These callbacks keep the message in a plain buffer so
// the C++ caller can turn it into an exception after the jump has landed in a frame that
// owns no C++ objects.

#include <png.h>

namespace labeld::raster {

struct PngFailure {
  char message[256] = {};
  // Set by I/O callbacks that had to turn a C++ exception into a libpng error.
  bool out_of_memory = false;
};

// For png_create_*_struct: the error callback records the text and jumps back; warnings
// are dropped (libpng would otherwise print them on standard error).
void record_png_error(png_structp png, png_const_charp message);
void ignore_png_warning(png_structp png, png_const_charp message);

// Throws the failure a finished, unsuccessful libpng run left behind: std::bad_alloc for
// exhausted memory, otherwise std::runtime_error with libpng's text.
[[noreturn]] void throw_png_failure(const PngFailure& failure);

}  // namespace labeld::raster
