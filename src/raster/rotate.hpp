#pragma once
// Turning an image by any angle.

#include <cstdint>
#include <optional>
#include <vector>

#include "raster/image.hpp"
#include "raster/row_workers.hpp"

namespace labeld::raster {

struct TurnedSize {
  std::int64_t width;
  std::int64_t height;
  friend bool operator==(const TurnedSize&, const TurnedSize&) = default;
};

// The size rotate_expand gives for an image of width x height, without allocating it, so
// callers can refuse an oversized turn first. Throws labeld::value_error for an angle
// that is not finite.
TurnedSize rotated_size(int width, int height, double degrees);

// Turns `image` counter-clockwise by `degrees` about its centre on a canvas expanded to
// hold the whole turned image. The angle is first reduced into [0, 360). 0 gives an exact
// copy, 90, 180 and 270 exact quarter and half turns; any other angle is sampled bicubically
// (Keys kernel, a = -0.5) on premultiplied colour at each destination pixel's centre, and
// pixels whose source point lies outside the image take `fill`. Inside the image, a pixel
// that comes out fully transparent is (0, 0, 0, 0).
// Rows are spread over `workers` when given and the image is large enough to gain.
// Throws labeld::value_error for an angle that is not finite, std::length_error when the
// turned image would be too large.
RgbaImage rotate_expand(const RgbaImage& image, double degrees, RgbaPixel fill, RowWorkers* workers = nullptr);

// The working space, in bytes, that turning an RGBA image of width x height by `degrees`
// takes besides the image and the result: a float copy of it, when the turn samples.
std::int64_t turn_working_bytes(int width, int height, double degrees);

// The same turn of one plane of ink coverage (0 none, 255 full), the alpha channel of black
// ink on a transparent background: it gives the alpha that turning the RGBA image would
// give, and 0 outside the source.
GreyImage rotate_expand(const GreyImage& coverage, double degrees, RowWorkers* workers = nullptr);

// Whether turning by `degrees` samples the image: a finite angle that is not a multiple of
// 90 degrees. Right angles only move pixels.
bool turn_samples(double degrees);

// The pixels [left, right) of one row of an image.
struct RowRun {
  int left;
  int right;
  friend bool operator==(const RowRun&, const RowRun&) = default;
};

// The turn that rotate_expand gives an opaque picture (every alpha 255) by an angle that
// is not a multiple of 90 degrees, one destination row at a time: for a picture whose rows
// are still arriving, and only where the turned picture shows.
class OpaqueTurn {
 public:
  // Throws labeld::value_error for an angle that is not finite, std::invalid_argument for
  // a right angle and std::length_error when the turned image would be too large.
  OpaqueTurn(int source_width, int source_height, double degrees);

  int width() const { return width_; }
  int height() const { return height_; }

  // For each destination row, its pixels whose centre falls on the source (an empty run
  // where none does). All others take the fill, so with a transparent fill these are
  // the visible pixels of the turned picture.
  std::vector<RowRun> inside_runs() const;

  // How many source rows, counted from the top, the pixels [left, right) of destination
  // row y read, all of them within its inside run; rows further down do not change them.
  int source_rows_read(int y, int left, int right) const;

  // Writes destination row y in columns [left, right) from `out_left` on, turned from the
  // opaque `source` of the size given at construction; pixels off the source take `fill`.
  void turn_row(const RgbaImage& source, int y, int left, int right, RgbaPixel fill, std::uint8_t* out_left) const;

 private:
  int source_width_;
  int source_height_;
  int width_ = 0;
  int height_ = 0;
  // The map from destination points to source points: x' = c x + s y + e, y' = -s x + c y + f.
  double c_ = 0;
  double s_ = 0;
  double e_ = 0;
  double f_ = 0;
};

// The tightest box around the runs of rows 0, 1, ..., or nothing when all are empty.
std::optional<PixelBox> box_around(const std::vector<RowRun>& runs);

}  // namespace labeld::raster
