#include "camera/libcamera/mjpeg_decoder.hpp"

#include <turbojpeg.h>

#include <algorithm>
#include <cstdint>
#include <stdexcept>
#include <string>

namespace labeld::camera {

MjpegDecoder::MjpegDecoder() : handle_(tjInitDecompress()) {
  if (handle_ == nullptr) {
    throw std::runtime_error(std::string("cannot create a JPEG decoder: ") + tjGetErrorStr2(nullptr));
  }
}

MjpegDecoder::~MjpegDecoder() {
  if (handle_ != nullptr) tjDestroy(handle_);
}

namespace {

// libjpeg-turbo has SIMD transforms for 1/1, 1/2 and 1/4 only; 1/8 keeps just each block's mean,
// which is cheap without. Every other scale runs its transform in plain C: 3/4 of a 1280 x 720
// frame takes longer than the whole frame.
constexpr DecodeScale FAST_SCALES[] = {{1, 1}, {1, 2}, {1, 4}, {1, 8}};

bool same_scale(DecodeScale a, const tjscalingfactor& b) {
  return std::int64_t{a.numerator} * b.denom == std::int64_t{b.num} * a.denominator;
}

}  // namespace

std::vector<DecodeScale> MjpegDecoder::scales() {
  int count = 0;
  const tjscalingfactor* factors = tjGetScalingFactors(&count);
  const std::span<const tjscalingfactor> offered(factors, factors == nullptr ? 0 : static_cast<std::size_t>(count));
  std::vector<DecodeScale> scales;
  for (const DecodeScale scale : FAST_SCALES) {
    if (std::ranges::any_of(offered, [scale](const tjscalingfactor& factor) { return same_scale(scale, factor); })) {
      scales.push_back(scale);
    }
  }
  return scales;
}

void MjpegDecoder::decode(std::span<const std::uint8_t> jpeg, FrameSize size, DecodeScale scale, std::uint8_t* rgbx,
                          std::size_t stride) {
  if (handle_ == nullptr) {
    throw std::runtime_error("no JPEG decoder");
  }
  int width = 0;
  int height = 0;
  int subsampling = 0;
  int colourspace = 0;
  if (tjDecompressHeader3(handle_, jpeg.data(), jpeg.size(), &width, &height, &subsampling, &colourspace) != 0) {
    fail("an MJPEG frame is no JPEG picture: ");
  }
  if (static_cast<unsigned>(width) != size.width || static_cast<unsigned>(height) != size.height) {
    throw std::runtime_error("an MJPEG frame of " + std::to_string(width) + "x" + std::to_string(height) +
                             " came from a camera set to " + std::to_string(size.width) + "x" +
                             std::to_string(size.height));
  }
  const tjscalingfactor factor{scale.numerator, scale.denominator};
  if (tjDecompress2(handle_, jpeg.data(), jpeg.size(), rgbx, TJSCALED(width, factor), static_cast<int>(stride),
                    TJSCALED(height, factor), TJPF_RGBX, 0) != 0 &&
      tjGetErrorCode(handle_) != TJERR_WARNING) {
    fail("an MJPEG frame does not decode: ");
  }
}

// A decompressor that failed half-way is left in a state where it misreads the next picture, so
// it is replaced before the failure is reported.
void MjpegDecoder::fail(const char* what) {
  const std::string message = what + std::string(tjGetErrorStr2(handle_));
  tjDestroy(handle_);
  handle_ = tjInitDecompress();
  throw std::runtime_error(message);
}

}  // namespace labeld::camera
