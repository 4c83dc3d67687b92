/*
 * Checks that fitting a slanted photo while it is still being decoded, through plan_turned_photo
 * and fit_turned_photo, gives the same paste position, pixels and log lines as decoding the JPEG
 * whole and handing it to fit_element. usual_way and while_decoding each run one of the two routes
 * under a log capture and return an Outcome to compare; admitted builds, from the reader's header
 * alone, what planning needs. An Element must outlive the jobs made from it, because a job points
 * at its JSON values. Photos that are stretched, turned upright from EXIF, set at a right angle or
 * kept at size must get no plan, and a cut photo must fail before anything is logged.
 */
#include "renderer/photo_fit.hpp"

#include <cmath>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <gtest/gtest.h>

#include "core/json.hpp"
#include "log/log.hpp"
#include "raster/exif_orientation.hpp"
#include "raster/jpeg_read.hpp"
#include "renderer/fit_chain.hpp"
#include "renderer/render_pool.hpp"
#include "renderer/size_limits.hpp"
#include "support/log_capture.hpp"
#include "support/picture_fixtures.hpp"

namespace labeld::renderer {
namespace {

using log::Record;
using testing_support::JpegLayout;

// 160 x 120 pixels, used both to build the photo and to find the turned content's box in
// OtherPhotosTakeTheUsualWay.
constexpr int PHOTO_WIDTH = 160;
constexpr int PHOTO_HEIGHT = 120;

// Detail everywhere, so a row turned from the wrong photo rows shows.
std::string photo_jpeg(std::vector<std::pair<int, std::string>> markers = {}) {
  JpegLayout layout;
  layout.width = PHOTO_WIDTH;
  layout.height = PHOTO_HEIGHT;
  layout.quality = 90;
  layout.markers = std::move(markers);
  std::vector<unsigned char> pixels;
  // Bytes go in three per pixel, left to right and top to bottom; the casts keep the low 8 bits,
  // so x * 3 + y and (x ^ y) * 5 wrap around instead of saturating, while the middle channel stays
  // within 28 to 228.
  for (int y = 0; y < PHOTO_HEIGHT; ++y) {
    for (int x = 0; x < PHOTO_WIDTH; ++x) {
      pixels.push_back(static_cast<unsigned char>(x * 3 + y));
      pixels.push_back(static_cast<unsigned char>(128 + 100 * std::sin(x * 0.3) * std::cos(y * 0.2)));
      pixels.push_back(static_cast<unsigned char>((x ^ y) * 5));
    }
  }
  return testing_support::jpeg_file(layout, pixels);
}

// An image element with the given node values; the job refers into it.
struct Element {
  // One zero stands for x, y, width and height at once; only the three values after it change from
  // case to case.
  JsonValue zero{0};
  JsonValue scale_x;
  JsonValue scale_y;
  JsonValue rotation;
  JsonDocument object{rapidjson::kObjectType};

  // The one scale goes to both axes, so any value other than 1 makes the stretched case; the
  // default keeps the photo at its own size.
  Element(double rotation_degrees, double scale = 1.0) : scale_x(scale), scale_y(scale), rotation(rotation_degrees) {}

  // The job holds pointers to this Element's members, so the Element must stay alive and in place
  // for as long as the job is used.
  ElementJob job(ElementBox box) const {
    return {3, object, {&zero, &zero, &zero, &zero, &scale_x, &scale_y, &rotation}, box, 1.0, 1.0};
  }
};

struct Outcome {
  std::optional<ElementPaste> paste;
  std::vector<Record> records;
};

Outcome usual_way(const std::string& jpeg, const ElementJob& job) {
  // The capture starts before decoding, so anything decoding logs is compared as well; "opened"
  // marks the point between the whole decode and the fit chain.
  const testing_support::LogCapture capture;
  const raster::Picture picture = raster::decode_jpeg(jpeg);
  log::info("opened");
  std::optional<ElementPaste> paste = fit_element("Image", job.i, picture.image, job.geometry, job.box);
  return {std::move(paste), capture.records()};
}

// What admitting the photo learns from its header for `job`.
AdmittedPicture admitted(const raster::JpegReader& reader, const ElementJob& job) {
  // Upright means orientation 1 only; the stretched size comes from the header's width and height
  // and the node's scales, so no pixels are decoded to admit the photo.
  const NodeTransform node = node_transform(job.geometry);
  return {raster::picture_orientation(reader.metadata()) == 1, node,
          stretched_size(reader.width(), reader.height(), node.scale_x, node.scale_y)};
}

Outcome while_decoding(const std::string& jpeg, const ElementJob& job, raster::RowWorkers* workers) {
  raster::JpegReader reader(jpeg);
  // Planning runs before this function's capture starts, so only what fit_turned_photo logs is
  // compared; every case passed here is one that must be planned, so a missing plan ends the case
  // with an exception.
  const std::optional<TurnedPhotoPlan> plan = plan_turned_photo(reader, job, admitted(reader, job));
  if (!plan) throw std::logic_error("the photo was not planned for");
  const testing_support::LogCapture capture;
  std::optional<ElementPaste> paste = fit_turned_photo(
      reader, *plan, [] { log::info("opened"); }, workers);
  return {std::move(paste), capture.records()};
}

// Slants in every quadrant, shrunk into boxes wider and taller than the content's shape,
// and enlarged; without a pool and spread over four threads.
TEST(TurnedPhoto, FitsAsDecodingFirstAndTakingTheFitChainDoes) {
  const std::string jpeg = photo_jpeg();
  // Angles 15, -10, 33.3, 200 and -95.5 reach every quadrant; the last case's 400 x 300 box is
  // larger than the 160 x 120 photo, so it enlarges.
  const struct {
    double rotation;
    ElementBox box;
  } cases[] = {
      {15, {30, 20, 60, 45}},  {-10, {5, -7, 40, 90}},  {33.3, {0, 0, 90, 20}},
      {200, {12, 13, 61, 61}}, {-95.5, {1, 2, 33, 30}}, {15, {0, 0, 400, 300}},
  };
  // With 0 threads a null pool is passed and the rows are worked without one; with 4 they are
  // spread over the pool, and both must match the decode-first bytes.
  for (const unsigned threads : {0U, 4U}) {
    const std::unique_ptr<RenderPool> pool = threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr;
    for (const auto& c : cases) {
      const Element element(c.rotation);
      const Outcome expected = usual_way(jpeg, element.job(c.box));
      const Outcome got = while_decoding(jpeg, element.job(c.box), pool.get());
      ASSERT_TRUE(expected.paste && got.paste) << c.rotation;
      EXPECT_EQ(got.paste->x, expected.paste->x) << c.rotation;
      EXPECT_EQ(got.paste->y, expected.paste->y) << c.rotation;
      // std::get throws unless both pastes hold an RgbaImage, so a paste of another kind fails the
      // case as well.
      EXPECT_TRUE(std::get<raster::RgbaImage>(got.paste->content) ==
                  std::get<raster::RgbaImage>(expected.paste->content))
          << c.rotation << " with " << threads << " threads";
      EXPECT_EQ(got.records, expected.records) << c.rotation;
    }
  }
}

TEST(TurnedPhoto, OtherPhotosTakeTheUsualWay) {
  const std::string upright = photo_jpeg();
  const std::string taken_sideways =
      photo_jpeg({{JPEG_APP0 + 1, testing_support::EXIF_HEADER + testing_support::tiff_with_orientation(6)}});
  const ElementBox box{0, 0, 60, 45};
  // A box of exactly the turned content's size would copy it, not filter it.
  const raster::OpaqueTurn turn(PHOTO_WIDTH, PHOTO_HEIGHT, -15);
  // The bounding box of the pixels inside the photo turned by -15 degrees, used to build a box of
  // exactly the turned content's size.
  const raster::PixelBox content = *raster::box_around(turn.inside_runs());
  const struct {
    const char* name;
    const std::string& jpeg;
    Element element;
    ElementBox box;
  } cases[] = {
      {"turned upright first", taken_sideways, Element(15), box},
      {"stretched", upright, Element(15, 0.5), box},
      {"not turned", upright, Element(0), box},
      {"a quarter turn", upright, Element(90), box},
      {"a half turn the other way", upright, Element(-180), box},
      {"an angle that is not finite", upright, Element(std::nan("")), box},
      {"a box beyond the cap", upright, Element(15), {0, 0, MAX_CANVAS_SIDE_PX + 1, 45}},
      {"kept at its size", upright, Element(15), {0, 0, content.width(), content.height()}},
  };
  // Each case changes one thing from the planned photo below: the EXIF orientation, the scale, the
  // angle or the box, and each must get no plan.
  for (const auto& c : cases) {
    const raster::JpegReader reader(c.jpeg);
    const ElementJob job = c.element.job(c.box);
    EXPECT_FALSE(plan_turned_photo(reader, job, admitted(reader, job))) << c.name;
  }
  const raster::JpegReader reader(upright);
  const Element slanted(15);
  const ElementJob job = slanted.job(box);
  // The upright photo at 15 degrees in the same 60 x 45 box is planned, so each refusal above
  // comes from the one value its case changes.
  EXPECT_TRUE(plan_turned_photo(reader, job, admitted(reader, job)));
}

// The decoding's failure ends the fit before anything is logged, as decoding the photo
// whole fails before the fit chain starts; the threads waiting for rows give up.
TEST(TurnedPhoto, ADamagedPhotoFailsAsDecodingItWholeDoes) {
  const std::string jpeg = photo_jpeg();
  // "\xFF\xDA" is JPEG's start-of-scan marker; keeping the header and a third of the compressed
  // data after it gives a photo whose header reads normally but whose data ends partway.
  const std::size_t image_data = jpeg.find("\xFF\xDA");
  const std::string cut = jpeg.substr(0, image_data + (jpeg.size() - image_data) / 3);
  const Element element(15);
  for (const unsigned threads : {0U, 4U}) {
    const std::unique_ptr<RenderPool> pool = threads > 0 ? std::make_unique<RenderPool>(threads) : nullptr;
    // This capture is opened before while_decoding, so its being empty shows that neither planning
    // nor the failing fit logged anything, with or without the pool.
    const testing_support::LogCapture capture;
    try {
      while_decoding(cut, element.job({0, 0, 60, 45}), pool.get());
      ADD_FAILURE() << "a cut photo was fitted";
    } catch (const std::runtime_error& failure) {
      EXPECT_STREQ(failure.what(), "Premature end of JPEG file");
    }
    EXPECT_TRUE(capture.records().empty());
  }
}

}  // namespace
}  // namespace labeld::renderer
