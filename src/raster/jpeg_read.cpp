#include "raster/jpeg_read.hpp"

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

// jpeglib.h needs the size_t and FILE declarations above.
#include <jerror.h>
#include <jpeglib.h>

#include "raster/crop.hpp"

namespace labeld::raster {
namespace {

constexpr std::string_view EXIF_PREFIX{"Exif\0\0", 6};
constexpr std::string_view XMP_PREFIX{"http://ns.adobe.com/xap/1.0/\0", 29};
// A progressive file of thousands of tiny scans costs minutes of CPU while looking
// valid; real encoders write about ten.
constexpr int MAX_SCANS = 500;
// Each scan costs time in proportion to the blocks it covers, so few scans over a large
// picture cost as much as many over a small one. Real encoders' scans cover each block
// five or six times; past this many the file is built to waste time.
constexpr std::uint64_t MAX_BLOCK_VISITS_PER_BLOCK = 32;
constexpr int ROWS_PER_READ = 16;

struct JpegFailure {
  jpeg_error_mgr manager;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX];
};

JpegFailure* failure_of(j_common_ptr cinfo) { return reinterpret_cast<JpegFailure*>(cinfo->err); }

void fail_with_library_message(j_common_ptr cinfo) {
  (*cinfo->err->format_message)(cinfo, failure_of(cinfo)->message);
  std::longjmp(failure_of(cinfo)->jump, 1);
}

// libjpeg pads cut-short data with a fake end marker and calls it a warning; here it is
// a failure. Other corrupt-data warnings still leave a usable picture and are ignored.
void handle_jpeg_message(j_common_ptr cinfo, int level) {
  if (level < 0 && cinfo->err->msg_code == JWRN_JPEG_EOF) fail_with_library_message(cinfo);
}

std::uint64_t blocks_of(const jpeg_component_info& component) {
  return std::uint64_t{component.width_in_blocks} * component.height_in_blocks;
}

std::uint64_t most_block_visits(const jpeg_decompress_struct& cinfo) {
  std::uint64_t image_blocks = 0;
  for (int c = 0; c < cinfo.num_components; ++c) image_blocks += blocks_of(cinfo.comp_info[c]);
  return MAX_BLOCK_VISITS_PER_BLOCK * image_blocks;
}

void limit_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAX_SCANS) {
    std::snprintf(failure_of(cinfo)->message, sizeof failure_of(cinfo)->message, "JPEG holds more than %d scans",
                  MAX_SCANS);
    std::longjmp(failure_of(cinfo)->jump, 1);
  }
}

// The blocks that all scans of the file cover together, read from the markers that follow
// the header (the first scan's included) without decoding anything, so a file built to
// repeat its work is refused before it costs seconds. The walk skips what the decoder
// skips: scan data, restart markers, fill bytes and the segments between scans.
std::uint64_t block_visits_of_scans(const jpeg_decompress_struct& cinfo) {
  std::uint64_t visits = 0;
  for (int c = 0; c < cinfo.comps_in_scan; ++c) visits += blocks_of(*cinfo.cur_comp_info[c]);
  const unsigned char* at = cinfo.src->next_input_byte;
  const unsigned char* const end = at + cinfo.src->bytes_in_buffer;
  while (end - at >= 4) {
    at = static_cast<const unsigned char*>(std::memchr(at, 0xFF, static_cast<std::size_t>(end - at)));
    if (at == nullptr || end - at < 4) break;
    const unsigned char marker = at[1];
    // Inside scan data 0xFF is followed by a stuffed 0, a fill byte or a restart marker.
    if (marker == 0x00 || marker == 0xFF || (marker >= 0xD0 && marker <= 0xD7)) {
      at += 1;
      continue;
    }
    if (marker == 0xD9) break;               // end of image
    if (marker == 0x01 || marker == 0xD8) {  // markers without a length
      at += 2;
      continue;
    }
    const std::size_t length = std::size_t{at[2]} << 8 | at[3];
    if (length < 2 || length > static_cast<std::size_t>(end - at) - 2) break;
    if (marker == 0xDA && length >= 3) {
      const unsigned scan_components = at[4];
      for (unsigned k = 0; k < scan_components && 3 + 2 * k < length; ++k) {
        for (int c = 0; c < cinfo.num_components; ++c) {
          if (cinfo.comp_info[c].component_id == at[5 + 2 * k]) visits += blocks_of(cinfo.comp_info[c]);
        }
      }
    }
    at += 2 + length;
  }
  return visits;
}

// The two setjmp frames below hold only plain data, as do the libjpeg frames between
// them and a longjmp, so an error skips no destructor.
bool read_jpeg_header(j_decompress_ptr cinfo, jpeg_progress_mgr* progress, const unsigned char* data,
                      unsigned long size) {
  if (setjmp(failure_of(reinterpret_cast<j_common_ptr>(cinfo))->jump) != 0) return false;
  jpeg_create_decompress(cinfo);
  progress->progress_monitor = limit_scans;
  cinfo->progress = progress;
  jpeg_mem_src(cinfo, data, size);
  jpeg_save_markers(cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(cinfo, TRUE);
  const bool cmyk = cinfo->jpeg_color_space == JCS_CMYK || cinfo->jpeg_color_space == JCS_YCCK;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  return true;
}

std::uint8_t times_over_255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Without colour management: each ink takes its share of light away, black from all three.
// Files that carry an Adobe segment store every sample inverted (255 = no ink).
void cmyk_to_rgba(RgbaImage& image, int first_row, int last_row, bool inverted) {
  std::uint8_t* const end = image.row(0) + static_cast<std::size_t>(last_row) * image.stride();
  for (std::uint8_t* p = image.row(first_row); p != end; p += 4) {
    unsigned light[4];
    for (int c = 0; c < 4; ++c) light[c] = inverted ? p[c] : 255u - p[c];
    for (int c = 0; c < 3; ++c) p[c] = times_over_255(light[c], light[3]);
    p[3] = 255;
  }
}

// Both output forms have four samples per pixel, so rows land straight in the RGBA image.
// CMYK rows are turned into RGBA as they land, before they count as done.
bool read_jpeg_rows(j_decompress_ptr cinfo, bool start, RgbaImage& image) {
  if (setjmp(failure_of(reinterpret_cast<j_common_ptr>(cinfo))->jump) != 0) return false;
  if (start) {
    jpeg_start_decompress(cinfo);
    if (cinfo->output_components != 4 || cinfo->output_width * 4 != image.stride()) {
      ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
  }
  const bool cmyk = cinfo->out_color_space == JCS_CMYK;
  const bool inverted = cinfo->saw_Adobe_marker != 0;
  const JDIMENSION last = std::min<JDIMENSION>(cinfo->output_height, cinfo->output_scanline + ROWS_PER_READ);
  JSAMPROW rows[ROWS_PER_READ];
  while (cinfo->output_scanline < last) {
    const JDIMENSION first = cinfo->output_scanline;
    const JDIMENSION wanted = last - first;
    for (JDIMENSION k = 0; k < wanted; ++k) rows[k] = image.row(static_cast<int>(first + k));
    const JDIMENSION read = jpeg_read_scanlines(cinfo, rows, wanted);
    if (read == 0) ERREXIT(cinfo, JERR_INPUT_EMPTY);
    if (cmyk) cmyk_to_rgba(image, static_cast<int>(first), static_cast<int>(first + read), inverted);
  }
  // No jpeg_finish_decompress: every row is in, and nothing after the image data is used.
  return true;
}

PictureMetadata read_jpeg_metadata(const jpeg_decompress_struct& cinfo) {
  PictureMetadata metadata;
  for (jpeg_saved_marker_ptr marker = cinfo.marker_list; marker != nullptr; marker = marker->next) {
    const std::string_view payload(reinterpret_cast<const char*>(marker->data), marker->data_length);
    if (payload.starts_with(EXIF_PREFIX) && metadata.exif.empty()) {
      metadata.exif = payload.substr(EXIF_PREFIX.size());
    } else if (payload.starts_with(XMP_PREFIX) && metadata.xmp.empty()) {
      metadata.xmp = payload.substr(XMP_PREFIX.size());
    }
  }
  return metadata;
}

}  // namespace

bool has_jpeg_signature(std::string_view bytes) { return bytes.starts_with("\xFF\xD8\xFF"); }

struct JpegReader::Decoder {
  jpeg_decompress_struct cinfo{};
  JpegFailure failure{};
  jpeg_progress_mgr progress{};
  bool started = false;
  bool failed = false;

  Decoder() {
    cinfo.err = jpeg_std_error(&failure.manager);
    failure.manager.error_exit = fail_with_library_message;
    failure.manager.emit_message = handle_jpeg_message;
  }
  ~Decoder() { jpeg_destroy_decompress(&cinfo); }
  Decoder(const Decoder&) = delete;
  Decoder& operator=(const Decoder&) = delete;
};

JpegReader::JpegReader(std::string_view bytes) : decoder_(std::make_unique<Decoder>()) {
  jpeg_decompress_struct& cinfo = decoder_->cinfo;
  if (!read_jpeg_header(&cinfo, &decoder_->progress, reinterpret_cast<const unsigned char*>(bytes.data()),
                        bytes.size())) {
    throw std::runtime_error(decoder_->failure.message);
  }
  check_pixel_limits(std::int64_t{cinfo.image_width} * std::int64_t{cinfo.image_height});
  if (block_visits_of_scans(cinfo) > most_block_visits(cinfo)) {
    throw std::runtime_error("JPEG scans would decode its blocks more than " +
                             std::to_string(MAX_BLOCK_VISITS_PER_BLOCK) +
                             " times over, far more work than any photo needs");
  }
  width_ = static_cast<int>(cinfo.image_width);
  height_ = static_cast<int>(cinfo.image_height);
  metadata_ = read_jpeg_metadata(cinfo);
}

JpegReader::~JpegReader() = default;

int JpegReader::read_rows(RgbaImage& image) {
  Decoder& decoder = *decoder_;
  if (image.width != width_ || image.height != height_) {
    throw std::invalid_argument("the JPEG's image must have the JPEG's size");
  }
  if (decoder.failed) throw std::runtime_error(decoder.failure.message);
  if (decoder.started && decoder.cinfo.output_scanline >= decoder.cinfo.output_height) return height_;
  const bool start = !std::exchange(decoder.started, true);
  if (!read_jpeg_rows(&decoder.cinfo, start, image)) {
    decoder.failed = true;
    throw std::runtime_error(decoder.failure.message);
  }
  return static_cast<int>(decoder.cinfo.output_scanline);
}

void JpegReader::read_pixels(RgbaImage& image) {
  while (read_rows(image) < height_) {
  }
}

Picture decode_jpeg(std::string_view bytes) {
  JpegReader reader(bytes);
  return decode_jpeg(reader);
}

Picture decode_jpeg(JpegReader& reader) {
  // Every row is written by the decoder before anyone reads the picture.
  Picture picture{RgbaImage(reader.width(), reader.height(), UNSET), reader.metadata()};
  reader.read_pixels(picture.image);
  return picture;
}

}  // namespace labeld::raster
