#pragma once
// Turns each frame of the mode a camera delivers into the requested R, G, B, X picture.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "camera/libcamera/capture_mode.hpp"
#include "camera/libcamera/mjpeg_decoder.hpp"
#include "camera/libcamera/rgbx_scaler.hpp"
#include "camera/libcamera/ycbcr_conversion.hpp"

namespace labeld::camera {

// One plane of a frame as it lies in memory: for MJPEG just the picture's bytes.
struct PlaneBytes {
  const std::uint8_t* data;
  std::size_t size;
};

class FrameConverter {
 public:
  // `planes`: where the mode's planes lie (plane_layouts); `matrix`: the camera's YCbCr
  // encoding, used for the YUV layouts.
  FrameConverter(const ConversionPlan& plan, std::vector<PlaneLayout> planes, const YcbcrMatrix& matrix);

  // Writes the target picture into `rgbx` as packed lines: target width x height x 4 bytes.
  // Throws std::runtime_error when the frame has the wrong planes or, for MJPEG, does not
  // decode. Uncompressed planes must span their layouts, as the caller checked once.
  void convert(std::span<const PlaneBytes> planes, std::uint8_t* rgbx);

  const ConversionPlan& plan() const { return plan_; }

 private:
  struct PictureView {
    const std::uint8_t* data;
    std::size_t stride;
  };
  // The crop in R, G, B, X: converted into `out`, lines `out_stride` apart, or where it already
  // lies (an R, G, B, X frame, a decoded MJPEG picture larger than the crop).
  PictureView crop_in_rgbx(std::span<const PlaneBytes> planes, std::uint8_t* out, std::size_t out_stride);
  // Whether an MJPEG frame decodes to exactly the target picture, straight into the output.
  bool decodes_to_target() const;

  ConversionPlan plan_;
  std::vector<PlaneLayout> planes_;
  YcbcrMatrix matrix_;
  std::optional<MjpegDecoder> decoder_;
  std::optional<RgbxScaler> scaler_;
  std::vector<std::uint8_t> decoded_;  // a whole MJPEG picture, when the target is only part of it
  std::vector<std::uint8_t> scratch_;  // the crop converted, when it is scaled after
};

}  // namespace labeld::camera
