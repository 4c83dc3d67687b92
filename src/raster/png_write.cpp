#include "raster/png_write.hpp"

#include <csetjmp>
#include <cstdint>
#include <new>
#include <vector>

#include <png.h>

#include "raster/png_failure.hpp"

namespace labeld::raster {
namespace {

struct PngSink {
  std::string* out;
  PngFailure* failure;
};

void append_to_sink(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<PngSink*>(png_get_io_ptr(png));
  try {
    sink->out->append(reinterpret_cast<const char*>(data), length);
  } catch (const std::bad_alloc&) {
    sink->failure->out_of_memory = true;
  }
  // Outside the handler: the jump must not leave a live exception object behind.
  if (sink->failure->out_of_memory) png_error(png, "out of memory");
}

// Without it libpng would fflush() the io pointer as if it were a FILE*.
void flush_nothing(png_structp) {}

struct GreyRows {
  const std::uint8_t* pixels;  // top row first, one byte per pixel
  std::size_t stride;
  int width;
  int height;
  int bit_depth;            // 8, or 1 for a black-and-white image
  std::uint8_t* packed_row; // scratch row for bit depth 1
};

// Eight dots to a byte, the leftmost in the most significant bit; any non-zero dot is 1.
void pack_bits(const std::uint8_t* dots, int width, std::uint8_t* packed) {
  const int whole_bytes = width / 8;
  for (int byte = 0; byte < whole_bytes; ++byte, dots += 8) {
    unsigned bits = 0;
    for (int bit = 0; bit < 8; ++bit) bits = (bits << 1) | (dots[bit] != 0 ? 1U : 0U);
    packed[byte] = static_cast<std::uint8_t>(bits);
  }
  if (width % 8 != 0) {
    unsigned bits = 0;
    for (int bit = 0; bit < 8; ++bit) bits = (bits << 1) | (bit < width % 8 && dots[bit] != 0 ? 1U : 0U);
    packed[whole_bytes] = static_cast<std::uint8_t>(bits);
  }
}

// The setjmp frame. Only plain data lives here and in the libpng frames above it, so the
// longjmp of an error skips no destructor.
bool write_grey_png(png_structp png, png_infop info, const GreyRows* rows) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_IHDR(png, info, static_cast<png_uint_32>(rows->width), static_cast<png_uint_32>(rows->height),
               rows->bit_depth, PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // One fixed filter: trying all five per row costs more than twice the time of the whole
  // write for the grey label and saves a fifth of a file only people look at.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_write_info(png, info);
  for (int y = 0; y < rows->height; ++y) {
    const std::uint8_t* row = rows->pixels + static_cast<std::size_t>(y) * rows->stride;
    if (rows->bit_depth == 1) {
      pack_bits(row, rows->width, rows->packed_row);
      row = rows->packed_row;
    }
    png_write_row(png, row);
  }
  png_write_end(png, info);
  return true;
}

std::string encode_grey(const GreyImage& image, int bit_depth) {
  PngFailure failure;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &failure, record_png_error, ignore_png_warning);
  if (png == nullptr) throw std::bad_alloc();
  png_infop info = png_create_info_struct(png);
  struct Release {
    png_structp* png;
    png_infop* info;
    ~Release() { png_destroy_write_struct(png, info); }
  } release{&png, &info};
  if (info == nullptr) throw std::bad_alloc();

  std::string out;
  PngSink sink{&out, &failure};
  png_set_write_fn(png, &sink, append_to_sink, flush_nothing);
  std::vector<std::uint8_t> packed_row(bit_depth == 1 ? (static_cast<std::size_t>(image.width) + 7) / 8 : 0);
  const GreyRows rows{image.pixels.data(), image.stride(), image.width, image.height, bit_depth, packed_row.data()};
  if (!write_grey_png(png, info, &rows)) throw_png_failure(failure);
  return out;
}

}  // namespace

std::string encode_png(const GreyImage& image) { return encode_grey(image, 8); }

std::string encode_png(const BitImage& image) { return encode_grey(image.dots, 1); }

}  // namespace labeld::raster
