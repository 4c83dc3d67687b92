#pragma once
// Small PNG and JPEG files built inside the tests, so each case states the exact bytes it
// feeds the decoder (chunk by chunk for PNG) instead of relying on binary files.

#include <csetjmp>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include <jpeglib.h>
#include <zlib.h>

namespace labeld::testing_support {

inline std::string be32(std::uint32_t v) {
  return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

inline std::string png_chunk(std::string_view type, std::string_view data) {
  std::string chunk = be32(static_cast<std::uint32_t>(data.size()));
  chunk += type;
  chunk += data;
  uLong crc = crc32(0, reinterpret_cast<const Bytef*>(chunk.data() + 4), static_cast<uInt>(chunk.size() - 4));
  return chunk + be32(static_cast<std::uint32_t>(crc));
}

inline std::string zlib_compress(std::string_view raw) {
  uLongf size = compressBound(static_cast<uLong>(raw.size()));
  std::string out(size, '\0');
  compress(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(raw.data()),
           static_cast<uLong>(raw.size()));
  out.resize(size);
  return out;
}

inline const std::string PNG_SIGNATURE{"\x89PNG\r\n\x1a\n", 8};

inline std::string ihdr(std::uint32_t width, std::uint32_t height, int bit_depth, int colour_type, int interlace = 0) {
  return png_chunk("IHDR", be32(width) + be32(height) +
                               std::string{static_cast<char>(bit_depth), static_cast<char>(colour_type), 0, 0,
                                           static_cast<char>(interlace)});
}

// One IDAT holding the given rows, each sent with filter type 0.
inline std::string idat(const std::vector<std::string>& rows) {
  std::string raw;
  for (const auto& row : rows) raw += '\0' + row;
  return png_chunk("IDAT", zlib_compress(raw));
}

inline std::string iend() { return png_chunk("IEND", ""); }

// A grey PNG of `width` x `height` black pixels: a few hundred kilobytes that decode into
// as many bytes as it has pixels, four times that as RGBA. Deflated a row at a time, so
// building it takes little memory.
inline std::string black_png(std::uint32_t width, std::uint32_t height) {
  z_stream stream{};
  deflateInit(&stream, Z_BEST_COMPRESSION);
  const std::string row(width + 1, '\0');  // filter type 0, then the samples
  std::string compressed;
  char buffer[65536];
  for (std::uint32_t y = 0; y <= height; ++y) {
    const bool last = y == height;
    stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(row.data()));
    stream.avail_in = last ? 0 : static_cast<uInt>(row.size());
    do {
      stream.next_out = reinterpret_cast<Bytef*>(buffer);
      stream.avail_out = sizeof buffer;
      deflate(&stream, last ? Z_FINISH : Z_NO_FLUSH);
      compressed.append(buffer, sizeof buffer - stream.avail_out);
    } while (stream.avail_out == 0);
  }
  deflateEnd(&stream);
  return PNG_SIGNATURE + ihdr(width, height, 8, 0) + png_chunk("IDAT", compressed) + iend();
}

// The rows of a byte-aligned image (`pixel_bytes` per pixel) regrouped into the seven
// Adam7 passes, each pass's rows sent with filter type 0.
inline std::string adam7_idat(const std::vector<std::string>& rows, std::size_t pixel_bytes) {
  struct Pass {
    std::size_t x0, y0, dx, dy;
  };
  constexpr Pass PASSES[] = {{0, 0, 8, 8}, {4, 0, 8, 8}, {0, 4, 4, 8}, {2, 0, 4, 4},
                             {0, 2, 2, 4}, {1, 0, 2, 2}, {0, 1, 1, 2}};
  const std::size_t width = rows.empty() ? 0 : rows[0].size() / pixel_bytes;
  std::string raw;
  for (const Pass& pass : PASSES) {
    if (pass.x0 >= width) continue;
    for (std::size_t y = pass.y0; y < rows.size(); y += pass.dy) {
      raw += '\0';
      for (std::size_t x = pass.x0; x < width; x += pass.dx) raw += rows[y].substr(x * pixel_bytes, pixel_bytes);
    }
  }
  return png_chunk("IDAT", zlib_compress(raw));
}

// Signature, IHDR, the chunks in between, IDAT of the rows, then `after` and IEND.
inline std::string png_file(const std::string& header, const std::string& before, const std::vector<std::string>& rows,
                            const std::string& after = "") {
  return PNG_SIGNATURE + header + before + idat(rows) + after + iend();
}

inline std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

inline std::vector<std::string> png_chunk_types(std::string_view png) {
  std::vector<std::string> types;
  for (std::size_t at = 8; at + 12 <= png.size();) {
    const auto* p = reinterpret_cast<const unsigned char*>(png.data() + at);
    const std::size_t length = (std::size_t{p[0]} << 24) | (std::size_t{p[1]} << 16) | (std::size_t{p[2]} << 8) | p[3];
    types.emplace_back(png.substr(at + 4, 4));
    at += 12 + length;
  }
  return types;
}

// A TIFF block (as carried by eXIf) holding one IFD0 entry: Orientation, SHORT, `value`.
inline std::string tiff_with_orientation(int value, bool big_endian = true) {
  auto u16 = [&](int v) { return big_endian ? bytes({v >> 8 & 0xff, v & 0xff}) : bytes({v & 0xff, v >> 8 & 0xff}); };
  auto u32 = [&](std::uint32_t v) {
    std::string b = be32(v);
    return big_endian ? b : std::string(b.rbegin(), b.rend());
  };
  return (big_endian ? std::string("MM") : std::string("II")) + u16(42) + u32(8) + u16(1) + u16(0x0112) + u16(3) +
         u32(1) + u16(value) + u16(0) + u32(0);
}

inline const std::string EXIF_HEADER{"Exif\0\0", 6};

struct JpegLayout {
  int width = 1;
  int height = 1;
  int components = 3;
  J_COLOR_SPACE in_colour = JCS_RGB;
  J_COLOR_SPACE jpeg_colour = JCS_YCbCr;
  bool adobe_marker = false;
  int quality = 100;
  bool progressive = false;
  int restart_rows = 0;                              // a restart marker after every this many MCU rows, 0 for none
  std::vector<std::pair<int, std::string>> markers;  // (marker code, payload) written after the header
};

struct JpegFailure {
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

inline void jpeg_fixture_failed(j_common_ptr cinfo) {
  std::longjmp(reinterpret_cast<JpegFailure*>(cinfo->err)->jump, 1);
}

// Plain-data frame for the setjmp: nothing here has a destructor to skip.
inline bool compress_jpeg(jpeg_compress_struct* cinfo, const JpegLayout* layout, const unsigned char* pixels,
                          unsigned char** out, unsigned long* out_size) {
  auto* failure = reinterpret_cast<JpegFailure*>(cinfo->err);
  if (setjmp(failure->jump) != 0) return false;
  jpeg_create_compress(cinfo);
  jpeg_mem_dest(cinfo, out, out_size);
  cinfo->image_width = static_cast<JDIMENSION>(layout->width);
  cinfo->image_height = static_cast<JDIMENSION>(layout->height);
  cinfo->input_components = layout->components;
  cinfo->in_color_space = layout->in_colour;
  jpeg_set_defaults(cinfo);
  jpeg_set_colorspace(cinfo, layout->jpeg_colour);
  cinfo->write_Adobe_marker = layout->adobe_marker ? TRUE : FALSE;
  jpeg_set_quality(cinfo, layout->quality, TRUE);
  if (layout->progressive) jpeg_simple_progression(cinfo);
  cinfo->restart_in_rows = layout->restart_rows;
  jpeg_start_compress(cinfo, TRUE);
  for (const auto& [code, payload] : layout->markers) {
    jpeg_write_marker(cinfo, code, reinterpret_cast<const JOCTET*>(payload.data()),
                      static_cast<unsigned int>(payload.size()));
  }
  while (cinfo->next_scanline < cinfo->image_height) {
    auto* row = const_cast<JSAMPROW>(pixels + static_cast<std::size_t>(cinfo->next_scanline) *
                                                  static_cast<std::size_t>(layout->width * layout->components));
    jpeg_write_scanlines(cinfo, &row, 1);
  }
  jpeg_finish_compress(cinfo);
  return true;
}

// `pixels` holds width x height x components samples; returns an empty text on failure.
inline std::string jpeg_file(const JpegLayout& layout, const std::vector<unsigned char>& pixels) {
  jpeg_compress_struct cinfo{};
  JpegFailure failure{};
  cinfo.err = jpeg_std_error(&failure.mgr);
  failure.mgr.error_exit = jpeg_fixture_failed;
  unsigned char* out = nullptr;
  unsigned long out_size = 0;
  const bool ok = compress_jpeg(&cinfo, &layout, pixels.data(), &out, &out_size);
  std::string file = ok ? std::string(reinterpret_cast<char*>(out), out_size) : std::string();
  jpeg_destroy_compress(&cinfo);
  std::free(out);
  return file;
}

// A flat picture: every pixel holds `sample`.
inline std::string flat_jpeg(JpegLayout layout, const std::vector<unsigned char>& sample) {
  std::vector<unsigned char> pixels;
  for (int k = 0; k < layout.width * layout.height; ++k) pixels.insert(pixels.end(), sample.begin(), sample.end());
  return jpeg_file(layout, pixels);
}

// A flat mid-grey single-channel JPEG, with an Exif segment holding `exif` when given.
inline std::string grey_jpeg(int width, int height, bool progressive, const std::string& exif = {}) {
  JpegLayout layout;
  layout.width = width;
  layout.height = height;
  layout.components = 1;
  layout.in_colour = JCS_GRAYSCALE;
  layout.jpeg_colour = JCS_GRAYSCALE;
  layout.quality = 90;
  layout.progressive = progressive;
  if (!exif.empty()) layout.markers = {{JPEG_APP0 + 1, EXIF_HEADER + exif}};
  return flat_jpeg(layout, {128});
}

// The file with its last scan sent `times` more times. libjpeg takes the repeats (with a
// warning each), so each costs a decoder as much as the scan itself.
inline std::string with_last_scan_repeated(const std::string& jpeg, int times) {
  const std::size_t last_scan = jpeg.rfind("\xFF\xDA");
  const std::string scan = jpeg.substr(last_scan, jpeg.size() - 2 - last_scan);
  std::string file = jpeg.substr(0, jpeg.size() - 2);
  for (int k = 0; k < times; ++k) file += scan;
  return file + "\xFF\xD9";
}

// Rewrites the size in the first baseline or progressive frame header.
inline std::string with_jpeg_size(std::string jpeg, int width, int height) {
  for (std::size_t at = 2; at + 9 < jpeg.size(); ++at) {
    const auto marker = static_cast<unsigned char>(jpeg[at + 1]);
    if (static_cast<unsigned char>(jpeg[at]) == 0xFF && (marker == 0xC0 || marker == 0xC2)) {
      jpeg[at + 5] = static_cast<char>(height >> 8);
      jpeg[at + 6] = static_cast<char>(height);
      jpeg[at + 7] = static_cast<char>(width >> 8);
      jpeg[at + 8] = static_cast<char>(width);
      break;
    }
  }
  return jpeg;
}

}  // namespace labeld::testing_support
