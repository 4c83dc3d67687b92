#include "raster/png_write.hpp"

#include <zlib.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <new>
#include <stdexcept>
#include <string_view>
#include <vector>

#include "raster/pack_dots.hpp"

namespace labeld::raster {
namespace {

// The image data is compressed in pieces of about a PIECES-th of it, MIN_PIECE_BYTES to
// MAX_PIECE_BYTES each, side by side where workers are free, each piece primed with the 32 KiB
// before it so the file is hardly larger than one made in a single run. Small images stay
// in one piece: handing out pieces would cost more than it saves. The pieces depend only on
// the image, so the file is the same bytes however many threads wrote it.
constexpr std::size_t PIECES = 8;
constexpr std::size_t MIN_PIECE_BYTES = 32 * 1024;
constexpr std::size_t MAX_PIECE_BYTES = 128 * 1024;
constexpr std::size_t DEFLATE_WINDOW = 32 * 1024;

constexpr std::string_view PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};
// A zlib header for a 32 KiB window at the default level (FLEVEL 2), no dictionary.
constexpr std::string_view ZLIB_HEADER{"\x78\x9c", 2};
constexpr int GREY = 0;
constexpr std::uint8_t FILTER_NONE = 0;

void append_be32(std::string& out, std::uint32_t value) {
  for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>((value >> shift) & 0xFF);
}

void append_chunk(std::string& out, std::string_view type, std::string_view data) {
  append_be32(out, static_cast<std::uint32_t>(data.size()));
  const std::size_t type_at = out.size();
  out.append(type).append(data);
  const auto* covered = reinterpret_cast<const Bytef*>(out.data() + type_at);
  append_be32(out, static_cast<std::uint32_t>(crc32_z(crc32(0, nullptr, 0), covered, out.size() - type_at)));
}

// The image as PNG rows: each one a filter byte and the row's samples, at 8 or 1 bits.
class RawRows {
 public:
  explicit RawRows(const GreyImage& image) : image_(image), row_bytes_(static_cast<std::size_t>(image.width)) {}
  explicit RawRows(const BitImage& image) : image_(image.dots), dots_(&image), row_bytes_(packed_row_bytes(image)) {}

  int bit_depth() const { return dots_ == nullptr ? 8 : 1; }
  const GreyImage& image() const { return image_; }
  std::size_t line_bytes() const { return row_bytes_ + 1; }

  // Appends rows [first, last) to `out`.
  void append(int first, int last, std::vector<std::uint8_t>& out) const {
    for (int y = first; y < last; ++y) {
      out.push_back(FILTER_NONE);
      const std::size_t at = out.size();
      out.resize(at + row_bytes_);
      if (dots_ == nullptr) {
        std::copy_n(image_.row(y), row_bytes_, out.data() + at);
      } else {
        pack_dots(*dots_, y, out.data() + at);
      }
    }
  }

 private:
  const GreyImage& image_;
  const BitImage* dots_ = nullptr;  // set for a one-bit image
  std::size_t row_bytes_;
};

struct Piece {
  int first_row = 0;
  int last_row = 0;
  std::string deflated;  // raw deflate data, ending byte-aligned (the last one final)
  uLong adler = 0;
  std::size_t raw_bytes = 0;
};

[[noreturn]] void throw_zlib_failure(int code, const z_stream& stream) {
  if (code == Z_MEM_ERROR) throw std::bad_alloc();
  throw std::runtime_error(std::string("zlib: ") + (stream.msg != nullptr ? stream.msg : "deflate failed"));
}

void deflate_piece(const RawRows& rows, Piece& piece, bool last_piece) {
  // The rows before this piece that fall in the window, then the piece's own rows.
  const int window_rows = static_cast<int>((DEFLATE_WINDOW + rows.line_bytes() - 1) / rows.line_bytes());
  const int primer_first = std::max(0, piece.first_row - window_rows);
  std::vector<std::uint8_t> raw;
  raw.reserve(static_cast<std::size_t>(piece.last_row - primer_first) * rows.line_bytes());
  rows.append(primer_first, piece.first_row, raw);
  const std::size_t primer_bytes = raw.size();
  rows.append(piece.first_row, piece.last_row, raw);
  const std::size_t dictionary_bytes = std::min(primer_bytes, DEFLATE_WINDOW);
  piece.raw_bytes = raw.size() - primer_bytes;
  piece.adler = adler32_z(adler32(0, nullptr, 0), raw.data() + primer_bytes, piece.raw_bytes);

  z_stream stream{};
  int code = deflateInit2(&stream, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY);
  if (code != Z_OK) throw_zlib_failure(code, stream);
  struct End {
    z_stream* stream;
    ~End() { deflateEnd(stream); }
  } end{&stream};
  if (dictionary_bytes > 0) {
    code = deflateSetDictionary(&stream, raw.data() + primer_bytes - dictionary_bytes,
                                static_cast<uInt>(dictionary_bytes));
    if (code != Z_OK) throw_zlib_failure(code, stream);
  }
  // The flush that ends a piece adds a few bytes beyond deflateBound's figure.
  piece.deflated.resize(deflateBound(&stream, static_cast<uLong>(piece.raw_bytes)) + 16);
  stream.next_in = raw.data() + primer_bytes;
  stream.avail_in = static_cast<uInt>(piece.raw_bytes);
  stream.next_out = reinterpret_cast<Bytef*>(piece.deflated.data());
  stream.avail_out = static_cast<uInt>(piece.deflated.size());
  code = deflate(&stream, last_piece ? Z_FINISH : Z_SYNC_FLUSH);
  if (code != (last_piece ? Z_STREAM_END : Z_OK) || stream.avail_in != 0) throw_zlib_failure(code, stream);
  piece.deflated.resize(stream.total_out);
  // deflateBound is about the raw size: kept, the pieces would hold that until assembled.
  piece.deflated.shrink_to_fit();
}

std::string encode_grey(const RawRows& rows, RowWorkers* workers) {
  const GreyImage& image = rows.image();
  // The same refusal, in the same words, as the PNG library the service wrote with before.
  if (image.width < 1 || image.height < 1) throw std::runtime_error("Invalid IHDR data");

  const std::size_t raw_bytes = static_cast<std::size_t>(image.height) * rows.line_bytes();
  const std::size_t piece_bytes =
      raw_bytes < 2 * MIN_PIECE_BYTES ? raw_bytes : std::clamp(raw_bytes / PIECES, MIN_PIECE_BYTES, MAX_PIECE_BYTES);
  const int rows_per_piece = static_cast<int>(std::max<std::size_t>(1, piece_bytes / rows.line_bytes()));
  std::vector<Piece> pieces(static_cast<std::size_t>((image.height + rows_per_piece - 1) / rows_per_piece));
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    pieces[k].first_row = static_cast<int>(k) * rows_per_piece;
    pieces[k].last_row = std::min(image.height, pieces[k].first_row + rows_per_piece);
  }
  for_rows(workers, static_cast<int>(pieces.size()), [&](int first, int last) {
    for (int k = first; k < last; ++k) {
      deflate_piece(rows, pieces[static_cast<std::size_t>(k)], static_cast<std::size_t>(k) + 1 == pieces.size());
    }
  });

  std::string header;
  append_be32(header, static_cast<std::uint32_t>(image.width));
  append_be32(header, static_cast<std::uint32_t>(image.height));
  header += static_cast<char>(rows.bit_depth());
  header += static_cast<char>(GREY);
  header.append(3, '\0');  // deflate compression, adaptive filtering, no interlace

  std::size_t deflated_bytes = 0;
  for (const Piece& piece : pieces) deflated_bytes += piece.deflated.size();
  std::string png;
  png.reserve(PNG_SIGNATURE.size() + 25 + deflated_bytes + pieces.size() * 12 + 6 + 12);
  png.append(PNG_SIGNATURE);
  append_chunk(png, "IHDR", header);
  // One IDAT per piece: the zlib header before the first, the checksum of all image data
  // after the last.
  uLong adler = adler32(0, nullptr, 0);
  std::string data;
  for (std::size_t k = 0; k < pieces.size(); ++k) {
    Piece& piece = pieces[k];
    adler = adler32_combine(adler, piece.adler, static_cast<z_off_t>(piece.raw_bytes));
    data.clear();
    if (k == 0) data.append(ZLIB_HEADER);
    data.append(piece.deflated);
    if (k + 1 == pieces.size()) append_be32(data, static_cast<std::uint32_t>(adler));
    append_chunk(png, "IDAT", data);
    piece.deflated = {};
  }
  append_chunk(png, "IEND", {});
  return png;
}

}  // namespace

std::string encode_png(const GreyImage& image, RowWorkers* workers) { return encode_grey(RawRows(image), workers); }

std::string encode_png(const BitImage& image, RowWorkers* workers) { return encode_grey(RawRows(image), workers); }

}  // namespace labeld::raster
