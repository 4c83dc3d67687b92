/*
 * Checks how a capture mode is chosen from what a camera offers, and how frames in that mode
 * become the 640x480 target. Each case feeds the mode chosen by validation and the offered formats
 * to choose_capture_mode. The asked mode then goes through plan_conversion with the decoder's
 * scales, and describe_conversion turns the plan into the line the module logs. Further tests pin
 * down the decoder's scale list and the plane geometry derived from a first-plane stride.
 */
#include "camera/libcamera/capture_mode.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "camera/libcamera/mjpeg_decoder.hpp"

namespace labeld::camera {
namespace {

// The size every case converts to.
constexpr FrameSize TARGET{640, 480};

// One camera: validated is empty where validation chose something the module cannot convert, asked
// is empty where nothing is usable, and logged is compared only when a mode is asked.
struct ModeCase {
  const char* camera;
  std::optional<CaptureMode> validated;  // what validation made of XBGR8888 at 640x480
  std::vector<OfferedFormat> offered;
  std::optional<CaptureMode> asked;
  std::string logged;
};

// From what a camera offers to the mode the module asks for and the line it logs, which names
// every step a frame goes through.
TEST(CaptureMode, ChoosesTheModeAndSaysHowFramesBecomeTheTargetPicture) {
  using enum PixelLayout;
  // A format with no PixelLayout, so that nothing offered in it can be chosen.
  const OfferedFormat h264{std::nullopt, {{640, 480}, {1920, 1080}}};
  // The MJPEG cases pick the largest decode scale that still covers the target. 1920x1080 at 1/2
  // is 960x540, and 1/4 would give 480x270, which is too small. 960x540 is cropped to 4:3 at 540 *
  // 4 / 3 = 720 wide. 2560x1920 at 1/4 is exactly 640x480, so it needs no crop or scale.
  const std::vector<ModeCase> cases = {
      {"Pi ISP with 32-bit RGB",
       CaptureMode{Xbgr8888, {640, 480}},
       {{Xbgr8888, {{320, 240}, {640, 480}, {1920, 1080}}}, {Nv12, {{640, 480}}}},
       CaptureMode{Xbgr8888, {640, 480}},
       "the camera delivers XBGR8888 640x480; frames are used as they are"},
      {"Pi ISP falling back to NV12",
       CaptureMode{Nv12, {640, 480}},
       {{Nv12, {{640, 480}}}, {Yuv420, {{640, 480}}}},
       CaptureMode{Nv12, {640, 480}},
       "the camera delivers NV12 640x480; each frame is converted to R, G, B, X"},
      {"USB webcam with 640x480: uncompressed rather than the MJPEG validation chose",
       CaptureMode{Mjpeg, {640, 480}},
       {{Mjpeg, {{320, 240}, {640, 480}, {1280, 720}}}, {Yuyv, {{320, 240}, {640, 480}, {1280, 720}}}},
       CaptureMode{Yuyv, {640, 480}},
       "the camera delivers YUYV 640x480; each frame is converted to R, G, B, X"},
      {"USB webcam without 640x480: the smallest 4:3 mode above it, as MJPEG",
       CaptureMode{Mjpeg, {320, 240}},
       {{Mjpeg, {{320, 240}, {640, 360}, {800, 600}, {1280, 720}, {1600, 1200}}}, {Yuyv, {{320, 240}, {800, 600}}}},
       CaptureMode{Mjpeg, {800, 600}},
       "the camera delivers MJPEG 800x600; each frame is decoded and scaled to 640x480"},
      {"USB webcam with 16:9 modes only: the smallest that covers, centre cropped",
       CaptureMode{Mjpeg, {1280, 720}},
       {{Mjpeg, {{1920, 1080}, {1280, 720}}}, {Yuyv, {{1280, 720}}}},
       CaptureMode{Mjpeg, {1280, 720}},
       "the camera delivers MJPEG 1280x720; each frame is decoded, cropped to 960x720 and scaled to 640x480"},
      {"MJPEG 1920x1080 only: decoded at half size, the largest fast scale that still covers",
       CaptureMode{Mjpeg, {1920, 1080}},
       {{Mjpeg, {{1920, 1080}}}},
       CaptureMode{Mjpeg, {1920, 1080}},
       "the camera delivers MJPEG 1920x1080; each frame is decoded at 960x540, cropped to 720x540 and scaled to "
       "640x480"},
      {"MJPEG at four times the size decodes straight to the target",
       CaptureMode{Mjpeg, {2560, 1920}},
       {{Mjpeg, {{2560, 1920}}}},
       CaptureMode{Mjpeg, {2560, 1920}},
       "the camera delivers MJPEG 2560x1920; each frame is decoded at 640x480"},
      {"USB webcam with 16:9 YUYV only: even crop edges",
       CaptureMode{Yuyv, {1280, 720}},
       {{Yuyv, {{1280, 720}}}},
       CaptureMode{Yuyv, {1280, 720}},
       "the camera delivers YUYV 1280x720; each frame is converted to R, G, B, X, cropped to 960x720 and scaled to "
       "640x480"},
      {"MJPEG at twice the size decodes straight to the target",
       CaptureMode{Mjpeg, {1280, 960}},
       {{Mjpeg, {{1280, 960}}}},
       CaptureMode{Mjpeg, {1280, 960}},
       "the camera delivers MJPEG 1280x960; each frame is decoded at 640x480"},
      {"small camera: the largest mode, scaled up",
       CaptureMode{Yuyv, {320, 240}},
       {{Yuyv, {{160, 120}, {320, 240}}}},
       CaptureMode{Yuyv, {320, 240}},
       "the camera delivers YUYV 320x240; each frame is converted to R, G, B, X and scaled to 640x480"},
      {"validation chose a format the module cannot convert",
       std::nullopt,
       {h264, {Yuyv, {{640, 480}}}},
       CaptureMode{Yuyv, {640, 480}},
       "the camera delivers YUYV 640x480; each frame is converted to R, G, B, X"},
      {"nothing convertible", std::nullopt, {h264}, std::nullopt, ""},
  };
  // Taken from the decoder so that the plan only uses scales it really offers.
  const std::vector<DecodeScale> scales = MjpegDecoder::scales();
  for (const ModeCase& c : cases) {
    SCOPED_TRACE(c.camera);
    const std::optional<CaptureMode> asked = choose_capture_mode(c.validated, c.offered, TARGET);
    EXPECT_EQ(asked, c.asked);
    // There is no plan without a mode, so the text is only checked when a mode was asked.
    if (asked) {
      EXPECT_EQ(describe_conversion(plan_conversion(*asked, TARGET, scales)), c.logged);
    }
  }
}

// Only the scales libjpeg-turbo decodes quickly: with SIMD, or 1/8, which keeps one value a
// block; its other scales (3/4, 7/8, ...) run in plain C.
TEST(MjpegDecoder, OffersOnlyTheFastScales) {
  // Full, half, quarter and eighth size, in that order.
  EXPECT_EQ(MjpegDecoder::scales(), (std::vector<DecodeScale>{{1, 1}, {1, 2}, {1, 4}, {1, 8}}));
}

// Row bytes follow from the layout and the width. The chroma planes of 4:2:0 have half the rows,
// and YUV420 also has half the stride.
TEST(CaptureMode, PlaneLayoutsFollowTheFirstPlanesStride) {
  using enum PixelLayout;
  // Flattens each PlaneLayout to {stride, row_bytes, rows}, so that whole layouts compare in one
  // expectation.
  const auto layouts = [](PixelLayout layout, std::size_t stride) {
    std::vector<std::vector<std::size_t>> result;
    for (const PlaneLayout& plane : plane_layouts({layout, {640, 480}}, stride)) {
      result.push_back({plane.stride, plane.row_bytes, plane.rows});
    }
    return result;
  };
  using Planes = std::vector<std::vector<std::size_t>>;
  // 640 pixels of 4 bytes are 2560 row bytes, and the given 2624-byte stride is kept.
  EXPECT_EQ(layouts(Xbgr8888, 2624), (Planes{{2624, 2560, 480}}));
  // Two bytes a pixel: 1280 row bytes and a stride of exactly that.
  EXPECT_EQ(layouts(Yuyv, 1280), (Planes{{1280, 1280, 480}}));
  // The interleaved Cb/Cr plane has the luma stride and width in bytes but 240 rows.
  EXPECT_EQ(layouts(Nv12, 704), (Planes{{704, 640, 480}, {704, 640, 240}}));
  // The separate Cb and Cr planes take half the luma stride (352) and half the width (320).
  EXPECT_EQ(layouts(Yuv420, 704), (Planes{{704, 640, 480}, {352, 320, 240}, {352, 320, 240}}));
  // Compressed data has no lines: one plane of 1 x 1 x 1, whatever the stride.
  EXPECT_EQ(layouts(Mjpeg, 0), (Planes{{1, 1, 1}}));
}

}  // namespace
}  // namespace labeld::camera
