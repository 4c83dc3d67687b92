#include "raster/jpeg_read.hpp"

#include <algorithm>
#include <atomic>
#include <csetjmp>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>
#include <stdexcept>
#include <string>

// jpeglib.h needs the size_t and FILE declarations above.
#include <jpeglib.h>
#include <jerror.h>

#include "raster/crop.hpp"

namespace labeld::raster {
namespace {

constexpr std::string_view EXIF_PREFIX{"Exif\0\0", 6};
constexpr std::string_view XMP_PREFIX{"http://ns.adobe.com/xap/1.0/\0", 29};
// A progressive file of thousands of tiny scans costs minutes of CPU while looking
// valid; real encoders write about ten.
constexpr int MAX_SCANS = 500;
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

void limit_scans(j_common_ptr cinfo) {
  if (!cinfo->is_decompressor) return;
  if (reinterpret_cast<j_decompress_ptr>(cinfo)->input_scan_number > MAX_SCANS) {
    std::snprintf(failure_of(cinfo)->message, sizeof failure_of(cinfo)->message, "JPEG holds more than %d scans",
                  MAX_SCANS);
    std::longjmp(failure_of(cinfo)->jump, 1);
  }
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

// Rows [first, last) into their places in `pixels`, starting the output on the first call
// and passing over rows before `first` that were not read yet. Both output forms have four
// samples per pixel, so rows land straight in the RGBA image.
bool read_jpeg_rows(j_decompress_ptr cinfo, bool* started, JDIMENSION first, JDIMENSION last, unsigned char* pixels,
                    std::size_t stride) {
  if (setjmp(failure_of(reinterpret_cast<j_common_ptr>(cinfo))->jump) != 0) return false;
  if (!*started) {
    jpeg_start_decompress(cinfo);
    *started = true;
    if (cinfo->output_components != 4 || cinfo->output_width * 4 != stride) {
      ERREXIT(cinfo, JERR_CONVERSION_NOTIMPL);
    }
  }
  if (cinfo->output_scanline < first) {
    const JDIMENSION to_skip = first - cinfo->output_scanline;
    if (jpeg_skip_scanlines(cinfo, to_skip) != to_skip) ERREXIT(cinfo, JERR_INPUT_EMPTY);
  }
  JSAMPROW rows[ROWS_PER_READ];
  while (cinfo->output_scanline < last) {
    const JDIMENSION left = last - cinfo->output_scanline;
    const JDIMENSION wanted = left < ROWS_PER_READ ? left : ROWS_PER_READ;
    for (JDIMENSION k = 0; k < wanted; ++k) rows[k] = pixels + (cinfo->output_scanline + k) * stride;
    if (jpeg_read_scanlines(cinfo, rows, wanted) == 0) {
      ERREXIT(cinfo, JERR_INPUT_EMPTY);
    }
  }
  // No jpeg_finish_decompress: every row wanted is in, and nothing after it is used.
  return true;
}

// One decoder of one JPEG file, with the service's error handling.
class JpegReader {
 public:
  explicit JpegReader(std::string_view bytes) {
    cinfo_.err = jpeg_std_error(&failure_.manager);
    failure_.manager.error_exit = fail_with_library_message;
    failure_.manager.emit_message = handle_jpeg_message;
    if (!read_jpeg_header(&cinfo_, &progress_, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size())) {
      throw std::runtime_error(failure_.message);
    }
  }
  ~JpegReader() { jpeg_destroy_decompress(&cinfo_); }
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  const jpeg_decompress_struct& info() const { return cinfo_; }
  // Known once the header is read; the rows of such a file come out only after every scan.
  bool has_multiple_scans() { return jpeg_has_multiple_scans(&cinfo_) != FALSE; }

  // Rows [first, last) of `image`, which has the picture's size; false on a failure, whose
  // text message() then holds.
  bool read_rows(int first, int last, RgbaImage& image) {
    return read_jpeg_rows(&cinfo_, &started_, static_cast<JDIMENSION>(first), static_cast<JDIMENSION>(last),
                          image.pixels.data(), image.stride());
  }
  const char* message() const { return failure_.message; }

 private:
  jpeg_decompress_struct cinfo_{};
  JpegFailure failure_{};
  jpeg_progress_mgr progress_{};
  bool started_ = false;
};

// Decoding is spread only where it pays: a large picture in one scan. (The scans of a
// progressive file must all be read before any row comes out.)
constexpr std::int64_t SPREAD_FROM_PIXELS = 1 << 20;
constexpr int LANES = 4;
constexpr int IMCU_ROWS_PER_BAND = 4;

// Each lane decodes bands of rows with a decoder of its own, passing over the rows other
// lanes took; passing over costs only the entropy decoding, a bit under half of the whole.
// A lane that finds every band before it taken by itself (no helper free) reads straight on.
// False when any lane failed: the caller then decodes the file alone, so a damaged file
// fails exactly as it would on one thread.
bool decode_in_bands(std::string_view bytes, int band_rows, RgbaImage& image, RowWorkers* workers) {
  const int bands = (image.height + band_rows - 1) / band_rows;
  std::atomic<int> next_band{0};
  std::atomic<bool> failed{false};
  for_rows(workers, LANES, [&](int first_lane, int last_lane) {
    for (int lane = first_lane; lane < last_lane; ++lane) {
      std::optional<JpegReader> reader;
      for (int band = next_band.fetch_add(1); band < bands && !failed.load(); band = next_band.fetch_add(1)) {
        try {
          if (!reader) reader.emplace(bytes);
        } catch (const std::exception&) {
          failed = true;
          break;
        }
        if (!reader->read_rows(band * band_rows, std::min(image.height, (band + 1) * band_rows), image)) {
          failed = true;
        }
      }
    }
  });
  return !failed.load();
}

std::uint8_t times_over_255(unsigned a, unsigned b) { return static_cast<std::uint8_t>((a * b + 127) / 255); }

// Without colour management: each ink takes its share of light away, black from all three.
// Files that carry an Adobe segment store every sample inverted (255 = no ink).
void cmyk_to_rgba(RgbaImage& image, bool inverted) {
  for (std::size_t at = 0; at < image.pixels.size(); at += 4) {
    std::uint8_t* p = image.pixels.data() + at;
    unsigned light[4];
    for (int c = 0; c < 4; ++c) light[c] = inverted ? p[c] : 255u - p[c];
    for (int c = 0; c < 3; ++c) p[c] = times_over_255(light[c], light[3]);
    p[3] = 255;
  }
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

Picture decode_jpeg(std::string_view bytes, RowWorkers* workers) {
  JpegReader reader(bytes);
  const jpeg_decompress_struct& cinfo = reader.info();
  check_pixel_limits(std::int64_t{cinfo.image_width} * std::int64_t{cinfo.image_height});

  // Every row is written by the decoder before anyone reads the picture.
  Picture picture{RgbaImage(static_cast<int>(cinfo.image_width), static_cast<int>(cinfo.image_height), UNSET),
                  read_jpeg_metadata(cinfo)};
  const bool spread = workers != nullptr && !reader.has_multiple_scans() &&
                      std::int64_t{cinfo.image_width} * cinfo.image_height >= SPREAD_FROM_PIXELS;
  const int band_rows = IMCU_ROWS_PER_BAND * cinfo.max_v_samp_factor * DCTSIZE;
  if (!spread || !decode_in_bands(bytes, band_rows, picture.image, workers)) {
    if (!reader.read_rows(0, picture.image.height, picture.image)) throw std::runtime_error(reader.message());
  }
  if (cinfo.out_color_space == JCS_CMYK) cmyk_to_rgba(picture.image, cinfo.saw_Adobe_marker != 0);
  return picture;
}

}  // namespace labeld::raster
