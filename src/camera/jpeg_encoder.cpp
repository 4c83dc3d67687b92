/*
 * Wraps one TurboJPEG compressor and one output buffer sized for the worst case; encode writes
 * into that same buffer and returns a view of it, valid until the next call.
 */
#include "camera/jpeg_encoder.hpp"

#include <turbojpeg.h>

#include <stdexcept>
#include <string>

namespace labeld::camera {

TurboJpegEncoder::TurboJpegEncoder()
    : handle_(tjInitCompress()),
      buffer_(nullptr),
      capacity_(tjBufSize(CameraFrame::WIDTH, CameraFrame::HEIGHT, TJSAMP_420)) {
  if (handle_ == nullptr) {
    throw std::runtime_error(std::string("cannot create a JPEG encoder: ") + tjGetErrorStr2(nullptr));
  }
  // Sized for the worst case once, so that no part ever reallocates it.
  buffer_ = tjAlloc(static_cast<int>(capacity_));
  if (buffer_ == nullptr) {
    // Freed here because the destructor does not run when the constructor throws.
    tjDestroy(handle_);
    throw std::runtime_error("cannot allocate the JPEG output buffer");
  }
}

TurboJpegEncoder::~TurboJpegEncoder() {
  tjFree(buffer_);
  tjDestroy(handle_);
}

std::optional<std::string_view> TurboJpegEncoder::encode(const CameraFrame& frame) {
  // size enters as the buffer's capacity and comes back as the JPEG's length; TJFLAG_NOREALLOC
  // keeps TurboJPEG from growing the buffer.
  unsigned long size = capacity_;
  const int status =
      tjCompress2(handle_, frame.bgr.data(), CameraFrame::WIDTH, CameraFrame::WIDTH * 3, CameraFrame::HEIGHT, TJPF_BGR,
                  &buffer_, &size, TJSAMP_420, STREAM_JPEG_QUALITY, TJFLAG_NOREALLOC);
  if (status != 0) {
    return std::nullopt;
  }
  return std::string_view(reinterpret_cast<const char*>(buffer_), size);
}

}  // namespace labeld::camera
