/*
 * Converts one frame's planes into the packed target picture in two stages. crop_in_rgbx yields
 * the crop in R, G, B, X, either where it already lies or converted into a buffer. convert then
 * scales that crop or copies its rows. The constructor allocates only the decoder, scaler and
 * buffers the plan needs.
 */
#include "camera/libcamera/frame_converter.hpp"

#include <stdexcept>
#include <utility>

#include "camera/libcamera/camera_choice.hpp"

namespace labeld::camera {

FrameConverter::FrameConverter(const ConversionPlan& plan, std::vector<PlaneLayout> planes, const YcbcrMatrix& matrix)
    : plan_(plan), planes_(std::move(planes)), matrix_(matrix) {
  const Rectangle& crop = plan_.crop;
  if (plan_.mode.layout == PixelLayout::Mjpeg) {
    decoder_.emplace();
    if (!decodes_to_target()) {
      // The whole decoded picture is kept only when the crop is not exactly the output; a 640x480
      // decode takes 640*480*4 = 1228800 bytes.
      decoded_.resize(std::size_t{plan_.decoded.width} * plan_.decoded.height * 4);
    }
  }
  if (plan_.scaled()) {
    if (is_ycbcr(plan_.mode.layout)) {
      // Only YCbCr crops need scratch before scaling: an XBGR8888 crop is read in the frame, and
      // an MJPEG crop in decoded_.
      scratch_.resize(std::size_t{crop.width} * crop.height * 4);
    }
    scaler_.emplace(FrameSize{crop.width, crop.height}, plan_.target);
  }
}

void FrameConverter::convert(std::span<const PlaneBytes> planes, std::uint8_t* rgbx) {
  if (planes.size() != planes_.size()) {
    throw std::runtime_error("a frame has " + std::to_string(planes.size()) + " planes, not " +
                             std::to_string(planes_.size()));
  }
  const std::size_t target_stride = std::size_t{plan_.target.width} * 4;
  if (plan_.scaled()) {
    const PictureView crop = crop_in_rgbx(planes, scratch_.data(), std::size_t{plan_.crop.width} * 4);
    scaler_->scale(crop.data, crop.stride, rgbx);
    return;
  }
  const PictureView crop = crop_in_rgbx(planes, rgbx, target_stride);
  // The picture is already in place when the crop was written into rgbx; otherwise rows are copied
  // from the frame or decoded_ at their own stride.
  if (crop.data != rgbx) {
    copy_rows(crop.data, crop.stride, target_stride, plan_.target.height, rgbx);
  }
}

FrameConverter::PictureView FrameConverter::crop_in_rgbx(std::span<const PlaneBytes> planes, std::uint8_t* out,
                                                         std::size_t out_stride) {
  const Rectangle& crop = plan_.crop;
  const auto at = [&](std::size_t plane, std::size_t x_bytes, std::size_t row) {
    return planes[plane].data + row * planes_[plane].stride + x_bytes;
  };
  switch (plan_.mode.layout) {
    case PixelLayout::Xbgr8888:
      // XBGR8888 already lies as R, G, B, X at 4 bytes per pixel, so a view into the frame is
      // returned.
      return {at(0, std::size_t{crop.x} * 4, crop.y), planes_[0].stride};
    case PixelLayout::Yuyv:
      // YUYV stores two pixels in four bytes, so the crop starts crop.x*2 bytes into the line.
      yuyv_to_rgbx(at(0, std::size_t{crop.x} * 2, crop.y), planes_[0].stride, crop.width, crop.height, matrix_, out,
                   out_stride);
      return {out, out_stride};
    case PixelLayout::Nv12:
      // NV12 chroma rows are full-width interleaved Cb/Cr at half height: a crop at (64, 32) reads
      // chroma from byte 64 of row 16.
      nv12_to_rgbx(at(0, crop.x, crop.y), planes_[0].stride, at(1, crop.x, crop.y / 2), planes_[1].stride, crop.width,
                   crop.height, matrix_, out, out_stride);
      return {out, out_stride};
    case PixelLayout::Yuv420:
      // Cb and Cr are halved both ways and are both passed plane 1's stride.
      yuv420_to_rgbx(at(0, crop.x, crop.y), planes_[0].stride, at(1, crop.x / 2, crop.y / 2),
                     at(2, crop.x / 2, crop.y / 2), planes_[1].stride, crop.width, crop.height, matrix_, out,
                     out_stride);
      return {out, out_stride};
    case PixelLayout::Mjpeg: {
      const std::span<const std::uint8_t> jpeg(planes[0].data, planes[0].size);
      if (!decodes_to_target()) {
        const std::size_t decoded_stride = std::size_t{plan_.decoded.width} * 4;
        decoder_->decode(jpeg, plan_.mode.size, plan_.decode_scale, decoded_.data(), decoded_stride);
        return {decoded_.data() + std::size_t{crop.y} * decoded_stride + std::size_t{crop.x} * 4, decoded_stride};
      }
      decoder_->decode(jpeg, plan_.mode.size, plan_.decode_scale, out, out_stride);
      return {out, out_stride};
    }
  }
  return {out, out_stride};
}

bool FrameConverter::decodes_to_target() const { return !plan_.scaled() && plan_.decoded == plan_.target; }

}  // namespace labeld::camera
