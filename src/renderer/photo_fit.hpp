#pragma once
// A photo set at a slant on a label, the slowest element there is: its rows are turned,
// cut to what shows and shrunk to the element's box while the photo is still being
// decoded, several rows at a time on the render's workers, and the turned photo never exists
// whole. The result and the log lines are those of decoding the photo first and then
// taking the fit chain.

#include <functional>
#include <optional>
#include <vector>

#include "raster/image.hpp"
#include "raster/jpeg_read.hpp"
#include "raster/rotate.hpp"
#include "raster/row_workers.hpp"
#include "renderer/element.hpp"
#include "renderer/fit_steps.hpp"

namespace labeld::renderer {

// Every size of the fit chain, known from the photo's header and the element alone.
struct TurnedPhotoPlan {
  FitLog log;
  PixelSize photo;
  raster::OpaqueTurn turn;
  std::vector<raster::RowRun> inside_runs;  // of the turned photo, row by row
  raster::PixelBox content;                 // what shows of the turned photo
  FittedContent fitted;
  ElementBox box;
};

// What admitting a picture learnt from its header alone, before a pixel is decoded: whether
// it is upright as stored (orientation 1, read without failure), the element's node values,
// and the picture's size once stretched by them. Its stretched and turned sizes have
// passed the cap.
struct AdmittedPicture {
  bool upright_as_stored;
  NodeTransform node;
  PixelSize stretched;
};

// The plan for the JPEG of image element `job`, admitted as `admitted`, or nothing when
// the photo takes the usual way: unless it is upright as stored, keeps its size under the
// node scale, is turned by an angle that is not a multiple of 90 degrees and is fitted into
// a box within the cap and of another size than what shows of it (the usual way fails at
// that box, after the log lines before it).
std::optional<TurnedPhotoPlan> plan_turned_photo(const raster::JpegReader& jpeg, const ElementJob& job,
                                                 const AdmittedPicture& admitted);

// Decodes `jpeg` and fits it into its box as planned, the rows turned and shrunk on
// `workers` while later ones are decoded (when given). Once the whole photo is decoded,
// `log_opened()` writes what opening it logs; the fit chain's lines follow.
// Failures: the decoder's, as decoding the photo whole would meet them, before anything
// is logged; then those of the fit.
std::optional<ElementPaste> fit_turned_photo(raster::JpegReader& jpeg, const TurnedPhotoPlan& plan,
                                             const std::function<void()>& log_opened,
                                             raster::RowWorkers* workers = nullptr);

}  // namespace labeld::renderer
