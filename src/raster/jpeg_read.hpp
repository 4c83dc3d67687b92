#pragma once
// JPEG decoding for the picture opener.

#include <memory>
#include <string_view>

#include "raster/exif_orientation.hpp"
#include "raster/image.hpp"
#include "raster/picture.hpp"

namespace labeld::raster {

bool has_jpeg_signature(std::string_view bytes);

// A JPEG opened at its header: its size and metadata are known before any pixel is
// decoded, so a caller can plan, and start, work on the rows as they arrive.
// Grey, YCbCr and RGB become opaque RGBA; CMYK and YCCK go through plain ink arithmetic,
// with the inverted samples that files bearing an Adobe segment store. Metadata: the
// first Exif and the first XMP segment.
class JpegReader {
 public:
  // Reads the header of `bytes`, which must outlive the reader. The pixel count passes
  // check_pixel_limits. Failures: std::runtime_error with the decoder's text.
  explicit JpegReader(std::string_view bytes);
  ~JpegReader();
  JpegReader(const JpegReader&) = delete;
  JpegReader& operator=(const JpegReader&) = delete;

  int width() const { return width_; }
  int height() const { return height_; }
  const PictureMetadata& metadata() const { return metadata_; }

  // Decodes the next rows into `image`, which must be width() x height() and the same at
  // every call, and returns how many rows from the top now hold their final pixels:
  // height() once all do, after which nothing more is decoded. A call decodes a few rows
  // or, for a progressive file, first reads all of its scans.
  // Failures: std::runtime_error with the decoder's text for damaged or cut-short data;
  // the reader is of no further use then.
  int read_rows(RgbaImage& image);

  // Every row that is left.
  void read_pixels(RgbaImage& image);

 private:
  struct Decoder;
  std::unique_ptr<Decoder> decoder_;
  int width_;
  int height_;
  PictureMetadata metadata_;
};

// The whole picture at once, from its bytes or from a reader that has decoded nothing yet.
Picture decode_jpeg(std::string_view bytes);
Picture decode_jpeg(JpegReader& reader);

}  // namespace labeld::raster
