/*
 * Records libpng's first error text in its PngFailure and jumps back; the caller then rethrows it
 * as an exception.
 */
#include "raster/png_failure.hpp"

#include <cstring>
#include <new>
#include <stdexcept>

namespace labeld::raster {

void record_png_error(png_structp png, png_const_charp message) {
  auto* failure = static_cast<PngFailure*>(png_get_error_ptr(png));
  // Later errors keep the first text; copying one byte short leaves the zeroed last byte as
  // terminator.
  if (failure != nullptr && failure->message[0] == '\0') {
    std::strncpy(failure->message, message != nullptr ? message : "PNG error", sizeof failure->message - 1);
  }
  png_longjmp(png, 1);
}

void ignore_png_warning(png_structp, png_const_charp) {}

void throw_png_failure(const PngFailure& failure) {
  if (failure.out_of_memory) throw std::bad_alloc();
  if (failure.message[0] == '\0') throw std::runtime_error("PNG error");
  throw std::runtime_error(failure.message);
}

}  // namespace labeld::raster
