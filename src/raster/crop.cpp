#include "raster/crop.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <string>
#include <utility>

#include "core/text_form.hpp"

namespace labeld::raster {

namespace {

std::string pixel_limit_message(std::int64_t pixels, std::int64_t limit) {
  return "Image size (" + text_form(pixels) + " pixels) exceeds limit of " + text_form(limit) +
         " pixels, could be decompression bomb DOS attack.";
}

template <int Channels>
void check_box(const Image<Channels>& image, const PixelBox& box) {
  if (box.left < 0 || box.upper < 0 || box.right > image.width || box.lower > image.height || box.left > box.right ||
      box.upper > box.lower) {
    throw std::out_of_range("crop box lies outside the image");
  }
  check_pixel_limits(std::int64_t{box.width()} * box.height());
}

template <int Channels>
Image<Channels> crop_image(const Image<Channels>& image, const PixelBox& box) {
  check_box(image, box);
  Image<Channels> result(box.width(), box.height(), UNSET);
  const std::size_t row_bytes = result.stride();
  for (int y = 0; y < result.height; ++y) {
    const std::uint8_t* from = image.at(box.left, box.upper + y);
    std::copy(from, from + row_bytes, result.row(y));
  }
  return result;
}

// Cuts within the image's own buffer: a fresh one would be written page by page on one
// thread, and a large image is often cropped by no more than its transparent rim.
template <int Channels>
Image<Channels> crop_taken_image(Image<Channels>&& image, const PixelBox& box) {
  check_box(image, box);
  const std::size_t row_bytes = static_cast<std::size_t>(box.width()) * Channels;
  if (row_bytes != 0) {
    // Each row moves toward the start of the buffer, never past rows still to be moved.
    std::uint8_t* out = image.pixels.data();
    for (int y = box.upper; y < box.lower; ++y, out += row_bytes) {
      const std::uint8_t* from = image.at(box.left, y);
      if (from != out) std::memmove(out, from, row_bytes);
    }
  }
  image.pixels.resize(row_bytes * static_cast<std::size_t>(box.height()));
  image.width = box.width();
  image.height = box.height();
  return std::move(image);
}

}  // namespace

void check_pixel_limits(std::int64_t pixels) {
  if (pixels > PIXEL_REFUSAL_LIMIT) {
    throw std::runtime_error(pixel_limit_message(pixels, PIXEL_REFUSAL_LIMIT));
  }
  if (pixels > PIXEL_WARNING_LIMIT) {
    // Standard error only: this notice is not part of the service's log.
    const std::string line = pixel_limit_message(pixels, PIXEL_WARNING_LIMIT) + "\n";
    std::fputs(line.c_str(), stderr);
  }
}

RgbaImage crop(const RgbaImage& image, const PixelBox& box) { return crop_image(image, box); }

GreyImage crop(const GreyImage& image, const PixelBox& box) { return crop_image(image, box); }

RgbaImage crop(RgbaImage&& image, const PixelBox& box) { return crop_taken_image(std::move(image), box); }

GreyImage crop(GreyImage&& image, const PixelBox& box) { return crop_taken_image(std::move(image), box); }

}  // namespace labeld::raster
