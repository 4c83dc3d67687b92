#include "raster/png_read.hpp"

#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <utility>

#include <png.h>
#include <zlib.h>

#include "core/errors.hpp"
#include "raster/crop.hpp"
#include "raster/png_failure.hpp"

namespace labeld::raster {
namespace {

constexpr std::string_view SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// Signature, IHDR length and type, width, height.
constexpr std::size_t IHDR_SIZE_END = 24;
// Orientation metadata is a few kilobytes; the bound stops a small compressed text chunk
// from inflating into gigabytes.
constexpr std::size_t MAX_TEXT_CHUNK_BYTES = std::size_t{1} << 20;
constexpr std::string_view RAW_PROFILE_KEYWORD = "Raw profile type exif";
constexpr std::string_view XMP_KEYWORD = "XML:com.adobe.xmp";

struct MemoryInput {
  const unsigned char* data;
  std::size_t size;
  std::size_t at;
};

void read_from_memory(png_structp png, png_bytep out, png_size_t length) {
  auto* input = static_cast<MemoryInput*>(png_get_io_ptr(png));
  if (length > input->size - input->at) png_error(png, "PNG data ends before the image is complete");
  std::memcpy(out, input->data + input->at, length);
  input->at += length;
}

struct PngHeader {
  png_uint_32 width;
  png_uint_32 height;
};

// The two setjmp frames below hold only plain data, as do the libpng frames between
// them and a longjmp, so an error skips no destructor.
bool read_png_header(png_structp png, png_infop info, MemoryInput* input, PngHeader* header) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  png_set_read_fn(png, input, read_from_memory);
  // The pixel limits decide what is too large, not libpng's default width cap.
  png_set_user_limits(png, PNG_UINT_31_MAX, PNG_UINT_31_MAX);
  // Only the chunks that make up the pixels are decoded; metadata is read separately.
  png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
  png_read_info(png, info);
  header->width = png_get_image_width(png, info);
  header->height = png_get_image_height(png, info);
  return true;
}

// The rows as RGBA, or `as_stored`.
bool read_png_pixels(png_structp png, png_infop info, unsigned char* pixels, std::size_t stride, png_uint_32 height,
                     bool as_stored = false) {
  if (setjmp(png_jmpbuf(png)) != 0) return false;
  if (!as_stored) {
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  }
  const int passes = png_set_interlace_handling(png);
  png_read_update_info(png, info);
  if (png_get_rowbytes(png, info) != stride) png_error(png, "PNG rows did not convert to RGBA");
  for (int pass = 0; pass < passes; ++pass) {
    for (png_uint_32 y = 0; y < height; ++y) png_read_row(png, pixels + y * stride, nullptr);
  }
  return true;
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data() + at);
  return std::uint32_t{p[0]} << 24 | std::uint32_t{p[1]} << 16 | std::uint32_t{p[2]} << 8 | p[3];
}

std::string inflate_text(std::string_view compressed) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) throw std::bad_alloc();
  struct End {
    z_stream* stream;
    ~End() { inflateEnd(stream); }
  } end{&stream};
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(compressed.data()));
  stream.avail_in = static_cast<uInt>(compressed.size());
  std::string text;
  char buffer[16384];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(buffer);
    stream.avail_out = sizeof buffer;
    const int status = inflate(&stream, Z_NO_FLUSH);
    text.append(buffer, sizeof buffer - stream.avail_out);
    if (text.size() > MAX_TEXT_CHUNK_BYTES) throw value_error("Decompressed Data Too Large");
    if (status == Z_STREAM_END) return text;
    if (status != Z_OK) throw std::runtime_error("PNG text chunk holds damaged compressed data");
  }
}

// Keyword and text of a tEXt, zTXt or iTXt chunk; nothing for a chunk that is malformed
// or uses an unknown compression method, which is skipped as libpng would.
struct TextChunk {
  std::string_view keyword;
  std::string_view text;
  bool compressed;
};

std::optional<TextChunk> split_text_chunk(std::string_view type, std::string_view data) {
  const std::size_t keyword_end = data.find('\0');
  if (keyword_end == std::string_view::npos) return std::nullopt;
  TextChunk chunk{data.substr(0, keyword_end), data.substr(keyword_end + 1), false};
  if (type == "zTXt") {
    if (chunk.text.empty() || chunk.text[0] != 0) return std::nullopt;
    chunk.text.remove_prefix(1);
    chunk.compressed = true;
  } else if (type == "iTXt") {
    // flag, method, language\0, translated keyword\0, text
    if (chunk.text.size() < 2 || chunk.text[1] != 0) return std::nullopt;
    chunk.compressed = chunk.text[0] != 0;
    chunk.text.remove_prefix(2);
    for (int skipped = 0; skipped < 2; ++skipped) {
      const std::size_t end = chunk.text.find('\0');
      if (end == std::string_view::npos) return std::nullopt;
      chunk.text.remove_prefix(end + 1);
    }
  }
  return chunk;
}

// Walks the chunk list of the whole file, since eXIf and text chunks may follow the
// image data. Chunks with a wrong CRC are ignored, as libpng ignores damaged ancillary
// chunks; the walk ends where the chunk list stops making sense.
PictureMetadata read_png_metadata(std::string_view png) {
  PictureMetadata metadata;
  std::size_t at = SIGNATURE.size();
  while (png.size() - at >= 12) {
    const std::size_t length = be32(png, at);
    if (length > png.size() - at - 12) break;
    const std::string_view type = png.substr(at + 4, 4);
    const std::string_view data = png.substr(at + 8, length);
    const std::uint32_t stored_crc = be32(png, at + 8 + length);
    at += 12 + length;
    if (type == "IEND") break;
    if (type != "eXIf" && type != "tEXt" && type != "zTXt" && type != "iTXt") continue;
    if (crc32(0, reinterpret_cast<const Bytef*>(png.data() + at - 8 - length), static_cast<uInt>(length + 4)) !=
        stored_crc) {
      continue;
    }
    if (type == "eXIf") {
      if (metadata.exif.empty()) metadata.exif = data;
      continue;
    }
    const auto chunk = split_text_chunk(type, data);
    if (!chunk) continue;
    std::string* target = nullptr;
    if (chunk->keyword == RAW_PROFILE_KEYWORD) {
      target = &metadata.raw_profile_exif;
    } else if (chunk->keyword == XMP_KEYWORD) {
      target = &metadata.xmp;
    }
    if (target == nullptr || !target->empty()) continue;
    *target = chunk->compressed ? inflate_text(chunk->text) : std::string(chunk->text);
  }
  return metadata;
}

}  // namespace

bool has_png_signature(std::string_view bytes) { return bytes.starts_with(SIGNATURE); }

// libpng's structures for reading, destroyed with their owner, however far it was made.
struct PngReadStructs {
  png_structp png = nullptr;
  png_infop info = nullptr;

  explicit PngReadStructs(PngFailure* failure)
      : png(png_create_read_struct(PNG_LIBPNG_VER_STRING, failure, record_png_error, ignore_png_warning)) {
    if (png == nullptr) throw std::bad_alloc();
    info = png_create_info_struct(png);
    if (info == nullptr) {
      png_destroy_read_struct(&png, nullptr, nullptr);
      throw std::bad_alloc();
    }
  }
  ~PngReadStructs() { png_destroy_read_struct(&png, &info, nullptr); }
  PngReadStructs(const PngReadStructs&) = delete;
  PngReadStructs& operator=(const PngReadStructs&) = delete;
};

// A PNG being read: libpng's structures, and the header once read.
class PngRead {
 public:
  explicit PngRead(std::string_view bytes)
      : structs_(&failure_), input_{reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), 0} {
    // The size is judged from IHDR itself, before libpng reads on to the chunks after it.
    if (bytes.size() >= IHDR_SIZE_END && bytes.substr(12, 4) == "IHDR") {
      const std::uint32_t width = be32(bytes, 16);
      const std::uint32_t height = be32(bytes, 20);
      // The format caps each side at 2^31 - 1 (larger sides are libpng's to refuse); below
      // that cap the product fits in 62 bits.
      if (width <= 0x7FFFFFFF && height <= 0x7FFFFFFF) check_pixel_limits(std::int64_t{width} * height);
    }
    if (!read_png_header(structs_.png, structs_.info, &input_, &header_)) fail();
  }

  const PngHeader& header() const { return header_; }
  png_structp png() const { return structs_.png; }
  png_infop info() const { return structs_.info; }

  void read(unsigned char* pixels, std::size_t stride, bool as_stored) {
    if (!read_png_pixels(structs_.png, structs_.info, pixels, stride, header_.height, as_stored)) fail();
  }

 private:
  [[noreturn]] void fail() { throw_png_failure(failure_); }

  PngFailure failure_;
  PngReadStructs structs_;
  MemoryInput input_;
  PngHeader header_{};
};

Picture decode_png(std::string_view bytes, const BeforePixels& before_pixels) {
  PngRead read(bytes);
  const PngHeader& header = read.header();
  PictureMetadata metadata = read_png_metadata(bytes);
  if (before_pixels) before_pixels({header.width, header.height, metadata});
  Picture picture{RgbaImage(static_cast<int>(header.width), static_cast<int>(header.height)), std::move(metadata)};
  read.read(picture.image.pixels.data(), picture.image.stride(), false);
  return picture;
}

std::optional<PackedDots> decode_png_dots(std::string_view bytes,
                                          const std::function<void(std::int64_t width, std::int64_t height)>& before) {
  if (!has_png_signature(bytes)) return std::nullopt;
  PngRead read(bytes);
  png_structp png = read.png();
  png_infop info = read.info();
  const bool black_and_white =
      png_get_bit_depth(png, info) == 1 && png_get_color_type(png, info) == PNG_COLOR_TYPE_GRAY &&
      png_get_interlace_type(png, info) == PNG_INTERLACE_NONE && png_get_valid(png, info, PNG_INFO_tRNS) == 0;
  if (!black_and_white) return std::nullopt;
  const PngHeader& header = read.header();
  if (before) before(header.width, header.height);
  PackedDots dots{static_cast<int>(header.height), (static_cast<std::size_t>(header.width) + 7) / 8, {}};
  dots.rows.resize(dots.row_bytes * header.height);
  auto* rows = reinterpret_cast<unsigned char*>(dots.rows.data());
  read.read(rows, dots.row_bytes, true);
  // The spare bits of a row's last byte are whatever the writer left there.
  const auto spare = static_cast<unsigned>(dots.row_bytes * 8 - header.width);
  const auto kept = static_cast<unsigned char>(0xFFu << spare);
  for (std::size_t y = 0; y < header.height; ++y) rows[(y + 1) * dots.row_bytes - 1] &= kept;
  return dots;
}

}  // namespace labeld::raster
