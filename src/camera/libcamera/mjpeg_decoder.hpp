#pragma once
// Decoding of the JPEG pictures an MJPEG camera delivers, straight to R, G, B, X.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "camera/libcamera/capture_mode.hpp"

namespace labeld::camera {

class MjpegDecoder {
 public:
  // Throws std::runtime_error when TurboJPEG cannot make a decompressor.
  MjpegDecoder();
  MjpegDecoder(const MjpegDecoder&) = delete;
  MjpegDecoder& operator=(const MjpegDecoder&) = delete;
  ~MjpegDecoder();

  // The scales the decoder decodes at quickly, largest first.
  static std::vector<DecodeScale> scales();

  // Decodes `jpeg`, a picture of `size`, at `scale` into R, G, B, X lines `stride` bytes apart.
  // Throws std::runtime_error when it is not a JPEG picture of that size or does not decode. A
  // frame cut short still decodes, its missing part grey: one bad frame of a camera is no
  // reason to show none.
  void decode(std::span<const std::uint8_t> jpeg, FrameSize size, DecodeScale scale, std::uint8_t* rgbx,
              std::size_t stride);

 private:
  [[noreturn]] void fail(const char* what);

  void* handle_;
};

}  // namespace labeld::camera
