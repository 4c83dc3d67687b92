#pragma once
// JPEG encoding of camera frames for the stream.

#include <optional>
#include <string_view>

#include "camera/camera_frame.hpp"

namespace labeld::camera {

inline constexpr int STREAM_JPEG_QUALITY = 95;

// What the stream loop needs of an encoder; tests put failing encoders in its place.
class FrameEncoder {
 public:
  virtual ~FrameEncoder() = default;
  // The frame as a complete JPEG file, valid until the next call; empty when encoding failed.
  virtual std::optional<std::string_view> encode(const CameraFrame& frame) = 0;
};

// TurboJPEG at STREAM_JPEG_QUALITY with 4:2:0 chroma. One per stream: the handle and the
// output buffer are made once and reused for every part.
class TurboJpegEncoder final : public FrameEncoder {
 public:
  // Throws std::runtime_error when TurboJPEG cannot make a compressor.
  TurboJpegEncoder();
  TurboJpegEncoder(const TurboJpegEncoder&) = delete;
  TurboJpegEncoder& operator=(const TurboJpegEncoder&) = delete;
  ~TurboJpegEncoder() override;

  std::optional<std::string_view> encode(const CameraFrame& frame) override;

 private:
  void* handle_;
  unsigned char* buffer_;
  unsigned long capacity_;
};

}  // namespace labeld::camera
