#include "renderer/photo_fit.hpp"

#include <algorithm>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <mutex>
#include <utility>

#include "raster/resample.hpp"
#include "renderer/size_limits.hpp"

namespace labeld::renderer {
namespace {

// A photo whose rows are decoded while threads turn and shrink those decoded before.
// The first thread to ask decodes the whole photo without a break, since the decoding is
// the longest chain of work; the others wait for the rows they need, and it joins them
// when it is done.
class DecodingPhoto {
 public:
  DecodingPhoto(raster::JpegReader& jpeg, raster::RgbaImage& photo) : jpeg_(jpeg), photo_(photo) {}

  // The first call decodes the whole photo; later ones, and those while it runs, return
  // at once. A thread should call it before it takes on work that others may wait for.
  void decode_unless_started() {
    std::unique_lock lock(mutex_);
    if (started_) return;
    started_ = true;
    decode_all(lock);
  }

  // Returns once rows [0, rows) hold their pixels. Rethrows the decoder's failure.
  void need(int rows) {
    decode_unless_started();
    std::unique_lock lock(mutex_);
    decoded_more_.wait(lock, [&] { return decoded_ >= rows || failure_; });
    if (decoded_ < rows) std::rethrow_exception(failure_);
  }

 private:
  void decode_all(std::unique_lock<std::mutex>& lock) {
    while (decoded_ < photo_.height && !failure_) {
      lock.unlock();
      int decoded = 0;
      std::exception_ptr failure;
      try {
        decoded = jpeg_.read_rows(photo_);
      } catch (...) {
        failure = std::current_exception();
      }
      lock.lock();
      if (failure) {
        failure_ = failure;
      } else {
        decoded_ = decoded;
      }
      decoded_more_.notify_all();
    }
  }

  raster::JpegReader& jpeg_;
  raster::RgbaImage& photo_;
  std::mutex mutex_;
  std::condition_variable decoded_more_;
  int decoded_ = 0;
  bool started_ = false;
  std::exception_ptr failure_;
};

// The visible part of the turned photo for several threads, made tile by tile in the
// order in which the photo rows the tiles read are decoded: the rows of a photo turned at
// a slant read from far apart in the photo, but parts of rows near its last rows can be
// turned early. Threads that ask for a row turn tiles until that row is whole.
class TurnedContent {
 public:
  TurnedContent(const TurnedPhotoPlan& plan, const raster::RgbaImage& photo, DecodingPhoto& decoding)
      : plan_(plan),
        photo_(photo),
        decoding_(decoding),
        turned_(plan.content.width(), plan.content.height(), raster::UNSET),
        tiles_left_((turned_.height + BAND_ROWS - 1) / BAND_ROWS, 0) {
    const raster::PixelBox& content = plan.content;
    for (int band = 0; band * BAND_ROWS < turned_.height; ++band) {
      for (int left = content.left; left < content.right; left += TILE_COLUMNS) {
        Tile tile{band, left, std::min(content.right, left + TILE_COLUMNS), 0};
        for (int y = band * BAND_ROWS; y < std::min(turned_.height, (band + 1) * BAND_ROWS); ++y) {
          const int turned_y = content.upper + y;
          const raster::RowRun run = plan.inside_runs[static_cast<std::size_t>(turned_y)];
          tile.photo_rows =
              std::max(tile.photo_rows, plan.turn.source_rows_read(turned_y, std::max(tile.left, run.left),
                                                                   std::min(tile.right, run.right)));
        }
        tiles_.push_back(tile);
        ++tiles_left_[static_cast<std::size_t>(band)];
      }
    }
    std::stable_sort(tiles_.begin(), tiles_.end(),
                     [](const Tile& a, const Tile& b) { return a.photo_rows < b.photo_rows; });
  }

  // Row y of the visible part, once turned.
  const std::uint8_t* row(int y) {
    // Decoding holds up everything else, so it goes first, on the first thread here.
    decoding_.decode_unless_started();
    const std::size_t band = static_cast<std::size_t>(y / BAND_ROWS);
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        if (next_tile_ == tiles_.size()) {
          // Every tile is taken; those of this band are being turned.
          band_done_.wait(lock, [&] { return tiles_left_[band] == 0 || failure_; });
        }
        if (failure_) std::rethrow_exception(failure_);
        if (tiles_left_[band] == 0) break;
      }
      turn_next_tile();
    }
    return turned_.row(y);
  }

 private:
  static constexpr int BAND_ROWS = 16;
  static constexpr int TILE_COLUMNS = 256;

  struct Tile {
    int band;
    int left;
    int right;
    int photo_rows;  // how many photo rows its pixels read
  };

  void turn_next_tile() {
    std::size_t index;
    {
      const std::lock_guard lock(mutex_);
      if (next_tile_ == tiles_.size()) return;
      index = next_tile_++;
    }
    const Tile& tile = tiles_[index];
    try {
      decoding_.need(tile.photo_rows);
    } catch (...) {
      // The tile never comes, so nobody may wait for its band.
      const std::lock_guard lock(mutex_);
      failure_ = std::current_exception();
      band_done_.notify_all();
      throw;
    }
    const raster::PixelBox& content = plan_.content;
    for (int y = tile.band * BAND_ROWS; y < std::min(turned_.height, (tile.band + 1) * BAND_ROWS); ++y) {
      plan_.turn.turn_row(photo_, content.upper + y, tile.left, tile.right, raster::TRANSPARENT_WHITE,
                          turned_.at(tile.left - content.left, y));
    }
    const std::lock_guard lock(mutex_);
    if (--tiles_left_[static_cast<std::size_t>(tile.band)] == 0) band_done_.notify_all();
  }

  const TurnedPhotoPlan& plan_;
  const raster::RgbaImage& photo_;
  DecodingPhoto& decoding_;
  raster::RgbaImage turned_;
  std::vector<Tile> tiles_;  // in the order the photo's rows arrive for them
  std::mutex mutex_;
  std::condition_variable band_done_;
  std::size_t next_tile_ = 0;
  std::vector<int> tiles_left_;  // per band
  std::exception_ptr failure_;
};

}  // namespace

std::optional<TurnedPhotoPlan> plan_turned_photo(const raster::JpegReader& jpeg, const ElementJob& job,
                                                 const AdmittedPicture& admitted) {
  const PixelSize photo{jpeg.width(), jpeg.height()};
  // Turned upright or stretched, the whole photo is resampled before it is turned.
  if (!admitted.upright_as_stored) return std::nullopt;
  if (admitted.stretched.width != photo.width || admitted.stretched.height != photo.height) return std::nullopt;
  const double degrees = -admitted.node.rotation;
  if (!raster::turn_samples(degrees)) return std::nullopt;
  if (!canvas_size_fits(job.box.target_element_width_px, job.box.target_element_height_px)) return std::nullopt;
  raster::OpaqueTurn turn(jpeg.width(), jpeg.height(), degrees);
  std::vector<raster::RowRun> inside_runs = turn.inside_runs();
  const std::optional<raster::PixelBox> content = raster::box_around(inside_runs);
  if (!content) return std::nullopt;
  const FittedContent fitted = fit_into_box(content->width(), content->height(), job.box);
  // Kept at its size, the content is copied rather than filtered.
  if (fitted.width == content->width() && fitted.height == content->height()) return std::nullopt;
  return TurnedPhotoPlan{
      FitLog("Image", job.i), photo, std::move(turn), std::move(inside_runs), *content, fitted, job.box};
}

std::optional<ElementPaste> fit_turned_photo(raster::JpegReader& jpeg, const TurnedPhotoPlan& plan,
                                             const std::function<void()>& log_opened, raster::RowWorkers* workers) {
  raster::RgbaImage photo(jpeg.width(), jpeg.height(), raster::UNSET);
  DecodingPhoto decoding(jpeg, photo);
  const raster::PixelBox& content = plan.content;
  const int width = static_cast<int>(plan.fitted.width);
  const int height = static_cast<int>(plan.fitted.height);
  raster::RgbaImage fitted;
  std::exception_ptr fit_failure;
  try {
    if (workers != nullptr) {
      TurnedContent turned(plan, photo, decoding);
      fitted = raster::resize_lanczos(
          content.width(), content.height(), width, height, [&](int y, std::uint8_t*) { return turned.row(y); },
          workers);
    } else {
      // On one thread the photo is decoded first anyway; each row is turned just before it
      // is filtered, while it is still in the cache.
      decoding.need(photo.height);
      fitted =
          raster::resize_lanczos(content.width(), content.height(), width, height, [&](int y, std::uint8_t* buffer) {
            plan.turn.turn_row(photo, content.upper + y, content.left, content.right, raster::TRANSPARENT_WHITE,
                               buffer);
            return static_cast<const std::uint8_t*>(buffer);
          });
    }
  } catch (...) {
    fit_failure = std::current_exception();
  }
  // The whole photo is decoded, as opening it would; a failure there is the one to report,
  // the fit only stopped for it.
  decoding.need(photo.height);
  log_opened();
  plan.log.stretched(plan.photo);
  plan.log.turned({plan.turn.width(), plan.turn.height()});
  plan.log.cropped({content.width(), content.height()});
  if (fit_failure) std::rethrow_exception(fit_failure);
  plan.log.scaled({plan.fitted.width, plan.fitted.height});
  plan.log.placed(plan.box);
  return ElementPaste{std::move(fitted), plan.fitted.x, plan.fitted.y};
}

}  // namespace labeld::renderer
