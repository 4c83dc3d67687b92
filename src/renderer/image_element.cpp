#include "renderer/image_element.hpp"

#include <exception>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <utility>

#include "core/base64.hpp"
#include "core/errors.hpp"
#include "core/text_form.hpp"
#include "log/log.hpp"
#include "raster/exif_orientation.hpp"
#include "raster/jpeg_read.hpp"
#include "raster/picture.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/fit_steps.hpp"
#include "renderer/photo_fit.hpp"
#include "renderer/request_memory.hpp"

namespace labeld::renderer {

namespace {

constexpr std::string_view DATA_URL_PREFIX = "data:image";

// JSON truthiness: null, false, zero, and empty texts, arrays and objects are false;
// NaN is true.
bool is_true_value(const JsonValue& value) {
  if (value.IsNull()) return false;
  if (value.IsBool()) return value.GetBool();
  if (value.IsInt64()) return value.GetInt64() != 0;
  if (value.IsUint64()) return value.GetUint64() != 0;
  if (value.IsDouble()) return value.GetDouble() != 0.0;
  if (value.IsString()) return value.GetStringLength() != 0;
  if (value.IsArray()) return !value.Empty();
  return !value.ObjectEmpty();
}

const char* kind_of(const JsonValue& value) {
  if (value.IsBool()) return "true";
  if (value.IsNumber()) return "a number";
  if (value.IsArray()) return "an array";
  return "an object";
}

// The piece between the first comma and the next one (or the end).
std::string_view base64_payload(std::string_view image_data_url) {
  const std::size_t first_comma = image_data_url.find(',');
  if (first_comma == std::string_view::npos) throw std::runtime_error("list index out of range");
  const std::string_view rest = image_data_url.substr(first_comma + 1);
  return rest.substr(0, rest.find(','));
}

std::string decode_payload(std::string_view base64_data) {
  Base64Result decoded = lenient_base64_decode(base64_data, HighBytes::refuse);
  switch (decoded.status) {
    case Base64Status::ok:
      return std::move(decoded.bytes);
    case Base64Status::non_ascii:
      throw value_error("string argument should contain only ASCII characters");
    case Base64Status::one_extra_char:
      throw value_error("Invalid base64-encoded string: number of data characters (" +
                        integer_text(decoded.data_characters) + ") cannot be 1 more than a multiple of 4");
    case Base64Status::incorrect_padding:
      break;
  }
  throw value_error("Incorrect padding");
}

// A picture holds four bytes a pixel once decoded, and more while a progressive JPEG is
// read or the fit chain resamples it (the filter's rows are floats): a photo shrunk into a
// label's box comes to about twelve.
constexpr std::int64_t PICTURE_BYTES_PER_PIXEL = 12;

void log_upright() { log::info("Applied EXIF transpose to image."); }

// The orientation that turning the picture upright reads, or why it cannot be read.
struct UprightTurn {
  int orientation = 1;
  std::optional<std::string> failure;

  explicit UprightTurn(const raster::PictureMetadata& metadata) {
    try {
      orientation = raster::picture_orientation(metadata);
    } catch (const std::exception& error) {
      failure = error.what();
    }
  }

  bool swaps_sides() const { return !failure && orientation >= 5 && orientation <= 8; }

  void log() const {
    if (failure) {
      log::warning("Failed to apply EXIF transpose: " + *failure);
    } else {
      log_upright();
    }
  }
};

// A photograph whose orientation cannot be read or applied still prints, as stored.
void turn_upright(raster::Picture& picture) {
  UprightTurn turn(picture.metadata);
  if (!turn.failure && turn.orientation != 1) {
    try {
      picture.image = raster::apply_orientation(picture.image, turn.orientation);
    } catch (const std::exception& error) {
      turn.failure = error.what();
    }
  }
  turn.log();
}

void log_original_size(std::int64_t width, std::int64_t height) {
  log::info(" Original Image Size: " + text_form(width) + "x" + text_form(height));
}

// Before a pixel is decoded: a picture that the fit chain would refuse for its stretched
// or turned size fails here, after the lines it would have logged up to that point, so a
// small file declaring a huge picture costs nothing, and so does one that this machine's
// memory could not hold. Otherwise adds what the picture will hold to the print's admission
// (waiting until that fits), for as long as `decoding` lives, and returns what it learnt.
AdmittedPicture admit_picture(const raster::PictureHeader& header, const ElementJob& job, MemoryCharge& decoding) {
  const UprightTurn turn(header.metadata);
  const std::int64_t width = turn.swaps_sides() ? header.height : header.width;
  const std::int64_t height = turn.swaps_sides() ? header.width : header.height;
  const auto log_opened = [&] {
    turn.log();
    log_original_size(width, height);
  };
  NodeTransform node{};
  PixelSize stretched{};
  try {
    node = node_transform(job.geometry);
    stretched = stretched_size(width, height, node.scale_x, node.scale_y);
  } catch (...) {
    log_opened();
    throw;
  }
  if (node.rotation != 0) {
    try {
      check_turn_fits(stretched.width, stretched.height, node.rotation);
    } catch (...) {
      log_opened();
      FitLog("Image", job.i).stretched(stretched);
      throw;
    }
  }
  const std::int64_t picture_bytes = header.width * header.height * PICTURE_BYTES_PER_PIXEL;
  decoding = charge_memory(job.context.memory, "the picture", picture_bytes);
  return {!turn.failure && turn.orientation == 1, node, stretched};
}

// The usual way: the picture decoded whole, turned upright, then the fit chain.
std::optional<ElementPaste> fit_opened(raster::Picture picture, const ElementJob& job) {
  turn_upright(picture);
  log_original_size(picture.image.width, picture.image.height);
  return fit_element("Image", job.i, picture.image, job.geometry, job.box, job.context);
}

std::optional<ElementPaste> fit_picture(const std::string& img_bytes, const ElementJob& job) {
  MemoryCharge decoding;
  const auto admit = [&](const raster::PictureHeader& header) { return admit_picture(header, job, decoding); };
  if (!raster::has_jpeg_signature(img_bytes)) return fit_opened(raster::open_picture(img_bytes, admit), job);
  raster::JpegReader jpeg(img_bytes);
  const AdmittedPicture admitted = admit({jpeg.width(), jpeg.height(), jpeg.metadata()});
  const std::optional<TurnedPhotoPlan> plan = plan_turned_photo(jpeg, job, admitted);
  if (!plan) return fit_opened(raster::decode_jpeg(jpeg), job);
  // Filtered straight from the photo's rows, the scaled image is charged as the fit chain
  // charges its own: it may be far larger than the photo.
  ScalingCharges scaling = charge_scaling("Image", job.i, plan->content.height(), plan->fitted.width,
                                          plan->fitted.height, raster::RgbaImage::channels, job.context);
  std::optional<ElementPaste> paste = fit_turned_photo(
      jpeg, *plan,
      [&] {
        log_upright();  // as stored: planned only for orientation 1
        log_original_size(jpeg.width(), jpeg.height());
      },
      job.context.workers);
  if (paste) paste->held = std::make_shared<const MemoryCharge>(std::move(scaling.scaled));
  return paste;
}

}  // namespace

std::optional<ElementPaste> render_image_element(const ElementJob& job) {
  const JsonValue* image_data_url = find_member(job.element, "src");
  const bool usable_text =
      image_data_url != nullptr && image_data_url->IsString() &&
      std::string_view(image_data_url->GetString(), image_data_url->GetStringLength()).starts_with(DATA_URL_PREFIX);
  if (!usable_text) {
    if (image_data_url != nullptr && !image_data_url->IsString() && is_true_value(*image_data_url)) {
      throw std::invalid_argument("image element " + integer_text(job.i) + " has src " + kind_of(*image_data_url) +
                                  " where a data URL text belongs");
    }
    log::warning("Image element " + integer_text(job.i) + " missing valid image data.");
    return std::nullopt;
  }

  std::optional<ElementPaste> paste =
      fit_picture(decode_payload(base64_payload({image_data_url->GetString(), image_data_url->GetStringLength()})),
                  job);
  log::info("Image element successfully rendered and pasted.");
  return paste;
}

}  // namespace labeld::renderer
