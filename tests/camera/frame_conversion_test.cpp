/*
 * Checks each step that turns a camera frame into the packed RGBX target: YCbCr to RGB for every
 * encoding, range and plane layout; area-average and interpolating scaling; MJPEG decoding of
 * whole, table-less, truncated and broken frames; and the full FrameConverter, which crops and
 * scales a frame of another shape. Test pictures are built by hand in each layout, and line
 * padding is filled with 0xEE so that a read past a line's pixels spoils a colour. Results are
 * compared channel by channel within a small tolerance, because YCbCr rounding and scaling never
 * give exact values.
 */
#include "camera/libcamera/frame_converter.hpp"

#include <gtest/gtest.h>
#include <turbojpeg.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include "camera/libcamera/mjpeg_decoder.hpp"
#include "camera/libcamera/rgbx_scaler.hpp"
#include "camera/libcamera/ycbcr_conversion.hpp"

namespace labeld::camera {
namespace {

// Signed ints so that channel differences can be taken without wrapping.
struct Rgb {
  int red, green, blue;
};

struct Ycbcr {
  std::uint8_t y, cb, cr;
};

// Reads red, green and blue of pixel (x, y) in a packed RGBX picture `width` pixels wide, skipping
// the fourth byte.
Rgb pixel(const std::vector<std::uint8_t>& rgbx, std::size_t width, std::size_t x, std::size_t y) {
  const std::uint8_t* p = rgbx.data() + (y * width + x) * 4;
  return {p[0], p[1], p[2]};
}

// The largest per-channel difference: {250, 3, 0} against RED gives 5.
int distance(Rgb a, Rgb b) {
  return std::max({std::abs(a.red - b.red), std::abs(a.green - b.green), std::abs(a.blue - b.blue)});
}

const Rgb RED{255, 0, 0};
const Rgb GREEN{0, 255, 0};
const Rgb BLUE{0, 0, 255};
const Rgb WHITE{255, 255, 255};
const Rgb BLACK{0, 0, 0};

// The YCbCr values of the primaries are the standards' own (BT.601 and BT.709 tables of
// colour bars, JFIF for full range), not computed here.
TEST(YcbcrConversion, GivesThePrimariesOfEachEncodingAndRange) {
  const struct {
    const char* name;
    YcbcrEncoding encoding;
    bool full_range;
    Ycbcr sample;
    Rgb expected;
  } cases[] = {
      {"601 black", YcbcrEncoding::Rec601, false, {16, 128, 128}, BLACK},
      {"601 white", YcbcrEncoding::Rec601, false, {235, 128, 128}, WHITE},
      {"601 red", YcbcrEncoding::Rec601, false, {81, 90, 240}, RED},
      {"601 green", YcbcrEncoding::Rec601, false, {145, 54, 34}, GREEN},
      {"601 blue", YcbcrEncoding::Rec601, false, {41, 240, 110}, BLUE},
      {"709 red", YcbcrEncoding::Rec709, false, {63, 102, 240}, RED},
      {"709 green", YcbcrEncoding::Rec709, false, {173, 42, 26}, GREEN},
      {"709 blue", YcbcrEncoding::Rec709, false, {32, 240, 118}, BLUE},
      {"601 full range black", YcbcrEncoding::Rec601, true, {0, 128, 128}, BLACK},
      {"601 full range red", YcbcrEncoding::Rec601, true, {76, 85, 255}, RED},
      {"601 full range blue", YcbcrEncoding::Rec601, true, {29, 255, 107}, BLUE},
      {"below black clamps", YcbcrEncoding::Rec601, false, {0, 128, 128}, BLACK},
      {"above white clamps", YcbcrEncoding::Rec601, false, {255, 128, 128}, WHITE},
  };
  for (const auto& c : cases) {
    // One YUYV pair: two pixels with the same luma sharing one Cb and Cr, so both outputs must be
    // the expected colour.
    const std::uint8_t yuyv[4] = {c.sample.y, c.sample.cb, c.sample.y, c.sample.cr};
    std::vector<std::uint8_t> rgbx(8);
    // A 4-byte source line of 2 x 1 pixels into an 8-byte RGBX line.
    yuyv_to_rgbx(yuyv, 4, 2, 1, ycbcr_matrix(c.encoding, c.full_range), rgbx.data(), 8);
    // Two levels of slack for rounding in the matrix.
    EXPECT_LE(distance(pixel(rgbx, 2, 0, 0), c.expected), 2) << c.name;
    EXPECT_LE(distance(pixel(rgbx, 2, 1, 0), c.expected), 2) << c.name;
  }
}

// A 4 x 4 picture whose four 2 x 2 blocks are red, green, blue and white, each pixel of a block
// with its own luma offset, so that a sample read from the wrong place shows.
struct BlockPicture {
  // Studio-range BT.601 values of red, green, blue and white, the same as in the table above.
  static constexpr std::array<Ycbcr, 4> BLOCKS = {{{81, 90, 240}, {145, 54, 34}, {41, 240, 110}, {235, 128, 128}}};
  static constexpr std::array<Rgb, 4> COLOURS = {{RED, GREEN, BLUE, WHITE}};
  // Takes 0, 1, 2 or 3 off the block's luma by position in the block: pixel (3, 3) of the white
  // block gets 235 - 1 - 2 = 232.
  static std::uint8_t luma(unsigned x, unsigned y) {
    const Ycbcr block = BLOCKS[(y / 2) * 2 + x / 2];
    return static_cast<std::uint8_t>(block.y - (x % 2) - 2 * (y % 2));
  }
  // One chroma value per 2 x 2 block, so 4:2:2 and 4:2:0 subsampling lose nothing.
  static Ycbcr chroma(unsigned x, unsigned y) { return BLOCKS[(y / 2) * 2 + x / 2]; }
};

void expect_block_picture(const std::vector<std::uint8_t>& rgbx, const char* layout) {
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      // Eight levels of slack, since the luma offsets shift each pixel from the block's primary.
      EXPECT_LE(distance(pixel(rgbx, 4, x, y), BlockPicture::COLOURS[(y / 2) * 2 + x / 2]), 8)
          << layout << " pixel " << x << "," << y;
    }
  }
  // The luma offsets come through: within a block the pixels differ.
  EXPECT_GT(pixel(rgbx, 4, 3, 2).green, pixel(rgbx, 4, 3, 3).green) << layout;
}

// The same 4 x 4 picture in all three YCbCr layouts, each line followed by padding, must decode to
// the same colours.
TEST(YcbcrConversion, ReadsEachLayoutsPlanesWithTheirStrides) {
  const YcbcrMatrix matrix = ycbcr_matrix(YcbcrEncoding::Rec601, false);
  constexpr std::size_t PADDING = 5;
  const std::uint8_t FILL = 0xEE;  // padding: any read of it spoils a colour

  // YUYV lines of 8 bytes, luma lines of 4, NV12 Cb/Cr lines of 4 for two rows and Cb or Cr lines
  // of 2, each followed by 5 padding bytes.
  std::vector<std::uint8_t> yuyv((8 + PADDING) * 4, FILL);
  std::vector<std::uint8_t> luma((4 + PADDING) * 4, FILL);
  std::vector<std::uint8_t> uv((4 + PADDING) * 2, FILL);
  std::vector<std::uint8_t> cb((2 + PADDING) * 2, FILL);
  std::vector<std::uint8_t> cr((2 + PADDING) * 2, FILL);
  // Chroma is written once per pixel, but within a block it is always the same value, so the last
  // write wins harmlessly.
  for (unsigned y = 0; y < 4; ++y) {
    for (unsigned x = 0; x < 4; ++x) {
      const Ycbcr c = BlockPicture::chroma(x, y);
      yuyv[y * (8 + PADDING) + x * 2] = BlockPicture::luma(x, y);
      // In YUYV the byte after an even pixel's luma is Cb and after an odd pixel's is Cr.
      yuyv[y * (8 + PADDING) + x * 2 + 1] = x % 2 == 0 ? c.cb : c.cr;
      luma[y * (4 + PADDING) + x] = BlockPicture::luma(x, y);
      uv[(y / 2) * (4 + PADDING) + (x / 2) * 2] = c.cb;
      uv[(y / 2) * (4 + PADDING) + (x / 2) * 2 + 1] = c.cr;
      cb[(y / 2) * (2 + PADDING) + x / 2] = c.cb;
      cr[(y / 2) * (2 + PADDING) + x / 2] = c.cr;
    }
  }

  std::vector<std::uint8_t> rgbx(4 * 4 * 4);
  // Source stride 13, output stride 16 (4 pixels of 4 bytes).
  yuyv_to_rgbx(yuyv.data(), 8 + PADDING, 4, 4, matrix, rgbx.data(), 16);
  expect_block_picture(rgbx, "YUYV");
  nv12_to_rgbx(luma.data(), 4 + PADDING, uv.data(), 4 + PADDING, 4, 4, matrix, rgbx.data(), 16);
  expect_block_picture(rgbx, "NV12");
  yuv420_to_rgbx(luma.data(), 4 + PADDING, cb.data(), cr.data(), 2 + PADDING, 4, 4, matrix, rgbx.data(), 16);
  expect_block_picture(rgbx, "YUV420");
}

// Grey RGBX pixels with alpha 255, so that results can be read from the red channel alone.
std::vector<std::uint8_t> grey_row(const std::vector<int>& values) {
  std::vector<std::uint8_t> rgbx;
  for (const int value : values) {
    rgbx.insert(rgbx.end(), {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value),
                             static_cast<std::uint8_t>(value), 255});
  }
  return rgbx;
}

std::vector<int> reds(const std::vector<std::uint8_t>& rgbx) {
  std::vector<int> values;
  for (std::size_t i = 0; i < rgbx.size(); i += 4) values.push_back(rgbx[i]);
  return values;
}

// Shrinking averages each target pixel's share of the source, a partly covered source pixel by
// its share; growing interpolates between the nearest centres and holds the edge values.
TEST(RgbxScaler, AveragesWhenShrinkingAndInterpolatesWhenGrowing) {
  // Shrinking {0, 90, 180} to 2 gives each target 1.5 sources: (0 + 0.5 * 90) / 1.5 = 30 and (0.5
  // * 90 + 180) / 1.5 = 150. Growing {0, 100} to 4 puts target centres at source positions 0.25,
  // 0.75, 1.25 and 1.75 against source centres 0.5 and 1.5. That gives 0 (edge held), 25, 75 and
  // 100. Six alternating values average 127.5, which rounds to 128.
  const struct {
    std::vector<int> source;
    unsigned width;
    std::vector<int> expected;
  } cases[] = {
      {{10, 30, 50, 70}, 2, {20, 60}}, {{0, 90, 180}, 2, {30, 150}},         {{0, 100}, 4, {0, 25, 75, 100}},
      {{40, 40, 40}, 3, {40, 40, 40}}, {{0, 255, 0, 255, 0, 255}, 1, {128}},
  };
  for (const auto& c : cases) {
    const std::vector<std::uint8_t> source = grey_row(c.source);
    std::vector<std::uint8_t> target(std::size_t{c.width} * 4);
    // A one-line picture, so its byte size doubles as the source stride.
    RgbxScaler scaler({static_cast<unsigned>(c.source.size()), 1}, {c.width, 1});
    scaler.scale(source.data(), source.size(), target.data());
    EXPECT_EQ(reds(target), c.expected);
  }

  // Down the columns too: a 2 x 4 picture to 1 x 2.
  const std::vector<std::uint8_t> column = grey_row({0, 20, 40, 60, 100, 120, 200, 220});
  std::vector<std::uint8_t> target(2 * 4);
  RgbxScaler({2, 4}, {1, 2}).scale(column.data(), 8, target.data());
  EXPECT_EQ(reds(target), (std::vector<int>{30, 160}));
}

// The target sizes produced by cropping (720x540, 960x720), an uneven ratio (700x525) and scaling
// up (320x240). A flat colour, fourth byte included, must come out exactly flat, with no rounding
// drift.
TEST(RgbxScaler, KeepsAFlatPictureFlatAtTheSizesCamerasUse) {
  const std::uint8_t colour[4] = {37, 200, 91, 255};
  for (const FrameSize from : {FrameSize{720, 540}, FrameSize{960, 720}, FrameSize{700, 525}, FrameSize{320, 240}}) {
    std::vector<std::uint8_t> source(std::size_t{from.width} * from.height * 4);
    for (std::size_t i = 0; i < source.size(); ++i) source[i] = colour[i % 4];
    std::vector<std::uint8_t> target(640 * 480 * 4);
    RgbxScaler(from, {640, 480}).scale(source.data(), std::size_t{from.width} * 4, target.data());
    std::size_t off = 0;
    for (std::size_t i = 0; i < target.size(); ++i) off += target[i] != colour[i % 4];
    EXPECT_EQ(off, 0u) << from.width << "x" << from.height;
  }
}

std::vector<std::uint8_t> encode_jpeg(const std::vector<std::uint8_t>& rgbx, FrameSize size) {
  // Quality 100 with 4:4:4 sampling, so that a flat colour survives within the decoder tolerance.
  // Pitch 0 tells TurboJPEG that rows are packed. The result is empty if compression fails.
  tjhandle encoder = tjInitCompress();
  unsigned char* jpeg = nullptr;
  unsigned long jpeg_size = 0;
  const int status = tjCompress2(encoder, rgbx.data(), static_cast<int>(size.width), 0, static_cast<int>(size.height),
                                 TJPF_RGBX, &jpeg, &jpeg_size, TJSAMP_444, 100, 0);
  std::vector<std::uint8_t> result;
  if (status == 0) result.assign(jpeg, jpeg + jpeg_size);
  tjFree(jpeg);
  tjDestroy(encoder);
  return result;
}

// Cameras often leave out the Huffman tables and rely on the standard ones.
std::vector<std::uint8_t> without_huffman_tables(const std::vector<std::uint8_t>& jpeg) {
  // Keeps the two-byte start-of-image marker.
  std::vector<std::uint8_t> result(jpeg.begin(), jpeg.begin() + 2);
  std::size_t at = 2;
  // Walks marker segments up to start of scan (0xDA). The big-endian length counts its own two
  // bytes but not the marker.
  while (at + 4 <= jpeg.size() && jpeg[at] == 0xFF && jpeg[at + 1] != 0xDA) {
    const std::size_t length = std::size_t{jpeg[at + 2]} << 8 | jpeg[at + 3];
    // Drops every Huffman table segment (0xC4) and copies the others whole.
    if (jpeg[at + 1] != 0xC4) result.insert(result.end(), jpeg.begin() + at, jpeg.begin() + at + 2 + length);
    at += 2 + length;
  }
  // The scan and everything after it are copied unchanged.
  result.insert(result.end(), jpeg.begin() + at, jpeg.end());
  return result;
}

// A flat picture with the fourth byte 0.
std::vector<std::uint8_t> flat_rgbx(FrameSize size, Rgb colour) {
  std::vector<std::uint8_t> rgbx;
  for (std::size_t i = 0; i < std::size_t{size.width} * size.height; ++i) {
    rgbx.insert(rgbx.end(), {static_cast<std::uint8_t>(colour.red), static_cast<std::uint8_t>(colour.green),
                             static_cast<std::uint8_t>(colour.blue), 0});
  }
  return rgbx;
}

TEST(MjpegDecoder, DecodesCameraPicturesAndRefusesWhatIsNone) {
  constexpr FrameSize SIZE{64, 48};
  const Rgb teal{30, 160, 170};
  const std::vector<std::uint8_t> jpeg = encode_jpeg(flat_rgbx(SIZE, teal), SIZE);
  ASSERT_FALSE(jpeg.empty());
  const std::vector<std::uint8_t> bare = without_huffman_tables(jpeg);
  // Proves that tables were really removed, so the decode below relies on the standard ones.
  ASSERT_LT(bare.size(), jpeg.size());
  // Cut in the middle of the picture data, as a frame whose transfer broke off.
  std::size_t start_of_scan = 0;
  // Keeps the last 0xFF 0xDA found as the start of scan.
  for (std::size_t at = 0; at + 1 < jpeg.size(); ++at) {
    if (jpeg[at] == 0xFF && jpeg[at + 1] == 0xDA) start_of_scan = at;
  }
  ASSERT_GT(start_of_scan, 0u);
  // Cut halfway between the start of scan and the end of the file.
  const std::vector<std::uint8_t> cut(jpeg.begin(),
                                      jpeg.begin() + static_cast<std::ptrdiff_t>((start_of_scan + jpeg.size()) / 2));
  const std::vector<std::uint8_t> garbage(200, 0x42);

  MjpegDecoder decoder;
  std::vector<std::uint8_t> rgbx(std::size_t{SIZE.width} * SIZE.height * 4);
  for (const auto* good : {&jpeg, &bare}) {
    // Arguments: the data, the size the frame must have, the scale, the output and its line stride
    // in bytes.
    decoder.decode(*good, SIZE, {1, 1}, rgbx.data(), SIZE.width * 4);
    EXPECT_LE(distance(pixel(rgbx, SIZE.width, 0, 0), teal), 2);
    EXPECT_LE(distance(pixel(rgbx, SIZE.width, 63, 47), teal), 2);
  }
  // Half a picture: the top half is there.
  EXPECT_NO_THROW(decoder.decode(cut, SIZE, {1, 1}, rgbx.data(), SIZE.width * 4));
  EXPECT_LE(distance(pixel(rgbx, SIZE.width, 10, 2), teal), 2);
  // At half the size, into lines with room to spare.
  std::vector<std::uint8_t> half(40 * 24 * 4, 0);
  decoder.decode(jpeg, SIZE, {1, 2}, half.data(), 40 * 4);
  EXPECT_LE(distance(pixel(half, 40, 31, 23), teal), 2);
  // Column 32 lies past the decoded width, so the padding must stay untouched.
  EXPECT_EQ(pixel(half, 40, 32, 0).red, 0);
  EXPECT_THROW(decoder.decode(garbage, SIZE, {1, 1}, rgbx.data(), SIZE.width * 4), std::runtime_error);
  // The data is 64x48 but 640x480 is expected, so the size check throws.
  EXPECT_THROW(decoder.decode(jpeg, {640, 480}, {1, 1}, rgbx.data(), SIZE.width * 4), std::runtime_error);
  // A frame that breaks off in its header leaves the decoder fit for the next one.
  const std::vector<std::uint8_t> header_only(jpeg.begin(), jpeg.begin() + static_cast<std::ptrdiff_t>(start_of_scan));
  EXPECT_THROW(decoder.decode(header_only, SIZE, {1, 1}, rgbx.data(), SIZE.width * 4), std::runtime_error);
  // Cleared so that the check below proves the next decode wrote the picture.
  std::fill(rgbx.begin(), rgbx.end(), 0);
  EXPECT_NO_THROW(decoder.decode(jpeg, SIZE, {1, 1}, rgbx.data(), SIZE.width * 4));
  EXPECT_LE(distance(pixel(rgbx, SIZE.width, 63, 47), teal), 2);
}

// A frame of a mode other than 4:3: red outside the centre part of 4:3 that becomes the
// picture (`crop`), blue in the left half of that part and green in the right.
Rgb frame_colour(unsigned x, unsigned y, const Rectangle& crop) {
  // Red outside the crop rectangle, blue in its left half and green in its right.
  if (x < crop.x || x >= crop.x + crop.width || y < crop.y || y >= crop.y + crop.height) return RED;
  return x < crop.x + crop.width / 2 ? BLUE : GREEN;
}

// Maps only the three colours frame_colour uses to their studio-range BT.601 values.
Ycbcr to_ycbcr(Rgb colour) {
  if (colour.red == 255) return {81, 90, 240};
  return colour.blue == 255 ? Ycbcr{41, 240, 110} : Ycbcr{145, 54, 34};
}

// stride is the first plane's line stride, and 0 for MJPEG.
struct ModeFrame {
  std::vector<std::vector<std::uint8_t>> planes;
  std::size_t stride;
};

// Builds one frame of `mode` in its own layout, with 64 padding bytes of 0xEE after each line. All
// crop edges and the centre line used here are even, so every 2 x 2 block is a single colour and
// subsampled chroma stays exact.
ModeFrame mode_frame(CaptureMode mode, const Rectangle& crop) {
  const PixelLayout layout = mode.layout;
  const unsigned W = mode.size.width, H = mode.size.height;
  constexpr std::size_t PADDING = 64;
  ModeFrame frame;
  switch (layout) {
    case PixelLayout::Xbgr8888:
    case PixelLayout::Mjpeg: {
      frame.stride = W * 4 + PADDING;
      std::vector<std::uint8_t> rgbx(frame.stride * H, 0xEE);
      for (unsigned y = 0; y < H; ++y) {
        for (unsigned x = 0; x < W; ++x) {
          const Rgb c = frame_colour(x, y, crop);
          std::uint8_t* p = rgbx.data() + y * frame.stride + x * 4;
          p[0] = static_cast<std::uint8_t>(c.red);
          p[1] = static_cast<std::uint8_t>(c.green);
          p[2] = static_cast<std::uint8_t>(c.blue);
        }
      }
      if (layout == PixelLayout::Xbgr8888) {
        frame.planes.push_back(std::move(rgbx));
        break;
      }
      // The encoder takes packed rows, so the padding is removed before compressing.
      std::vector<std::uint8_t> packed;
      for (unsigned y = 0; y < H; ++y) {
        packed.insert(packed.end(), rgbx.begin() + y * frame.stride, rgbx.begin() + y * frame.stride + W * 4);
      }
      frame.planes.push_back(encode_jpeg(packed, {W, H}));
      // Compressed data has no line stride.
      frame.stride = 0;
      break;
    }
    case PixelLayout::Yuyv: {
      frame.stride = W * 2 + PADDING;
      std::vector<std::uint8_t> yuyv(frame.stride * H, 0xEE);
      for (unsigned y = 0; y < H; ++y) {
        for (unsigned x = 0; x < W; ++x) {
          const Ycbcr c = to_ycbcr(frame_colour(x, y, crop));
          yuyv[y * frame.stride + x * 2] = c.y;
          yuyv[y * frame.stride + x * 2 + 1] = x % 2 == 0 ? c.cb : c.cr;
        }
      }
      frame.planes.push_back(std::move(yuyv));
      break;
    }
    case PixelLayout::Nv12:
    case PixelLayout::Yuv420: {
      frame.stride = W + PADDING;
      // NV12 keeps Cb/Cr pairs, so its chroma lines are as long as the luma lines; YUV420 chroma
      // lines are half as long. For 1280 that is 1344 against 672.
      const std::size_t chroma_stride = layout == PixelLayout::Nv12 ? frame.stride : frame.stride / 2;
      std::vector<std::uint8_t> luma(frame.stride * H, 0xEE);
      std::vector<std::uint8_t> first(chroma_stride * H / 2, 0xEE);
      std::vector<std::uint8_t> second(chroma_stride * H / 2, 0xEE);
      for (unsigned y = 0; y < H; ++y) {
        for (unsigned x = 0; x < W; ++x) {
          const Ycbcr c = to_ycbcr(frame_colour(x, y, crop));
          luma[y * frame.stride + x] = c.y;
          if (layout == PixelLayout::Nv12) {
            first[(y / 2) * chroma_stride + (x / 2) * 2] = c.cb;
            first[(y / 2) * chroma_stride + (x / 2) * 2 + 1] = c.cr;
          } else {
            first[(y / 2) * chroma_stride + x / 2] = c.cb;
            second[(y / 2) * chroma_stride + x / 2] = c.cr;
          }
        }
      }
      frame.planes.push_back(std::move(luma));
      frame.planes.push_back(std::move(first));
      // Only YUV420 has a separate Cr plane.
      if (layout == PixelLayout::Yuv420) frame.planes.push_back(std::move(second));
      break;
    }
  }
  return frame;
}

// Every layout of a wide and of a square mode ends as the 4:3 target: the red edges cropped
// away, the blue and green halves each scaled to half the picture.
TEST(FrameConverter, CropsTheCentreOfAModeOfAnotherShapeAndScalesItToTheTarget) {
  constexpr FrameSize TARGET{640, 480};
  const struct {
    FrameSize size;
    Rectangle centre;
  } modes[] = {{{1280, 720}, {160, 0, 960, 720}}, {{960, 960}, {0, 120, 960, 720}}};
  for (const auto& m : modes) {
    for (const PixelLayout layout :
         {PixelLayout::Xbgr8888, PixelLayout::Yuyv, PixelLayout::Nv12, PixelLayout::Yuv420, PixelLayout::Mjpeg}) {
      SCOPED_TRACE(std::string(layout_name(layout)) + " " + std::to_string(m.size.width) + "x" +
                   std::to_string(m.size.height));
      const CaptureMode mode{layout, m.size};
      const ModeFrame frame = mode_frame(mode, m.centre);
      // Rec601 studio range matches the values to_ycbcr wrote.
      FrameConverter converter(plan_conversion(mode, TARGET, MjpegDecoder::scales()), plane_layouts(mode, frame.stride),
                               ycbcr_matrix(YcbcrEncoding::Rec601, false));
      std::vector<PlaneBytes> planes;
      // The converter reads each plane as a pointer and a byte count.
      for (const auto& plane : frame.planes) planes.push_back({plane.data(), plane.size()});
      std::vector<std::uint8_t> rgbx(640 * 480 * 4);

      converter.convert(planes, rgbx.data());

      int worst_blue = 0;
      int worst_green = 0;
      // Every seventh row, skipping columns 316 to 323, where scaling blends blue into green
      // across the centre line at 320.
      for (unsigned y = 0; y < 480; y += 7) {
        for (unsigned x = 0; x < 316; ++x) worst_blue = std::max(worst_blue, distance(pixel(rgbx, 640, x, y), BLUE));
        for (unsigned x = 324; x < 640; ++x) {
          worst_green = std::max(worst_green, distance(pixel(rgbx, 640, x, y), GREEN));
        }
      }
      EXPECT_LE(worst_blue, 8);
      EXPECT_LE(worst_green, 8);
    }
  }
}

TEST(FrameConverter, RefusesAFrameWithOtherPlanes) {
  const CaptureMode mode{PixelLayout::Nv12, {640, 480}};
  // NV12 at the target size needs no decoding, so no scales are passed; the layout asks for a luma
  // and a Cb/Cr plane.
  FrameConverter converter(plan_conversion(mode, {640, 480}, {}), plane_layouts(mode, 640),
                           ycbcr_matrix(YcbcrEncoding::Rec601, false));
  std::vector<std::uint8_t> luma(640 * 480);
  const PlaneBytes one_plane[] = {{luma.data(), luma.size()}};
  std::vector<std::uint8_t> rgbx(640 * 480 * 4);
  // One plane where the layout needs two must throw rather than read chroma that is not there.
  EXPECT_THROW(converter.convert(one_plane, rgbx.data()), std::runtime_error);
}

}  // namespace
}  // namespace labeld::camera
