/*
 * Checks the helpers that pick and set up a libcamera camera: the order in which camera
 * identifiers are tried, the stream configuration planned for a size, the packing of padded lines
 * into a tight buffer, and the number of bytes a padded frame spans. Each test runs a table of
 * inputs through one helper and compares with the expected result, so a new edge case is one more
 * row.
 */
#include "camera/libcamera/camera_choice.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <string>
#include <vector>

namespace labeld::camera {
namespace {

// Maps the indices from camera_order back to identifiers, so that cases can be written as names;
// `at` makes an out-of-range index fail the test instead of reading past the vector.
std::vector<std::string> ordered(const std::vector<std::string>& ids) {
  std::vector<std::string> result;
  for (const std::size_t index : camera_order(ids)) {
    result.push_back(ids.at(index));
  }
  return result;
}

// Identifiers without "/usb" come first, then each group in descending order: i2c@1 before i2c@0,
// and usb@0,0-2 before usb@0,0-1. An empty list stays empty and a duplicate is kept twice.
TEST(CameraOrder, PutsCamerasOffUsbFirstThenIdentifiersDescending) {
  const std::string csi0 = "/base/soc/i2c0mux/i2c@0/ov5647@36";
  const std::string csi1 = "/base/soc/i2c0mux/i2c@1/imx219@10";
  const std::string usb_a = "/base/scb/pcie@7d500000/pci@0,0/usb@0,0-1:1.0-046d:0825";
  const std::string usb_b = "/base/scb/pcie@7d500000/pci@0,0/usb@0,0-2:1.0-0c45:6366";
  // An ACPI path names its USB port without "/usb", so it counts as not on USB.
  const std::string acpi = "\\_SB_.PCI0.XHC_.RHUB.HS01-1:1.0-0c45:6366";
  const struct {
    std::vector<std::string> ids;
    std::vector<std::string> expected;
  } cases[] = {
      {{}, {}},
      {{usb_a, csi0, usb_b, csi1}, {csi1, csi0, usb_b, usb_a}},
      {{usb_b, usb_a}, {usb_b, usb_a}},
      {{usb_a, acpi}, {acpi, usb_a}},
      {{csi0, csi0}, {csi0, csi0}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ordered(c.ids), c.expected);
  }
}

// Rec709 is expected only when both sides reach 1280x720, so 1279x720 and 1280x719 are both below
// HD; the buffer count does not depend on size.
TEST(VideoConfiguration, UsesSixBuffersAndTheSdColourSpaceBelowHd) {
  const struct {
    unsigned width, height;
    ColourSpace colour_space;
  } cases[] = {
      {640, 480, ColourSpace::Smpte170m}, {1279, 720, ColourSpace::Smpte170m}, {1280, 719, ColourSpace::Smpte170m},
      {1280, 720, ColourSpace::Rec709},   {1920, 1080, ColourSpace::Rec709},
  };
  for (const auto& c : cases) {
    const VideoPlan plan = plan_video_configuration(c.width, c.height);
    EXPECT_EQ(plan.width, c.width);
    EXPECT_EQ(plan.height, c.height);
    EXPECT_EQ(plan.buffer_count, 6u);
    EXPECT_EQ(plan.colour_space, c.colour_space) << c.width << " x " << c.height;
  }
}

TEST(CopyRows, PacksPaddedLinesWithoutTheirPadding) {
  // Each line carries 64 bytes of padding after its 2560 pixel bytes, so STRIDE is 2624.
  constexpr std::size_t WIDTH = 640, HEIGHT = 480, ROW_BYTES = WIDTH * 4, STRIDE = ROW_BYTES + 64;
  constexpr std::uint8_t PADDING = 0xEE;
  std::vector<std::uint8_t> source(STRIDE * HEIGHT, PADDING);
  for (std::size_t y = 0; y < HEIGHT; ++y) {
    for (std::size_t x = 0; x < ROW_BYTES; ++x) {
      // The pattern shifts by one per row, so a row copied from the wrong line or at the wrong
      // offset shows.
      source[y * STRIDE + x] = static_cast<std::uint8_t>((x + y) % 239);
    }
  }
  // The buffer ends right after the last line's pixels, as a mapping may.
  source.resize(frame_extent(STRIDE, ROW_BYTES, HEIGHT));
  std::vector<std::uint8_t> target(ROW_BYTES * HEIGHT);

  copy_rows(source.data(), STRIDE, ROW_BYTES, HEIGHT, target.data());

  // Counts mismatches instead of asserting per byte, which keeps a failure to one message over
  // 1,228,800 bytes.
  std::size_t wrong = 0;
  for (std::size_t y = 0; y < HEIGHT; ++y) {
    for (std::size_t x = 0; x < ROW_BYTES; ++x) {
      wrong += target[y * ROW_BYTES + x] != static_cast<std::uint8_t>((x + y) % 239);
    }
  }
  EXPECT_EQ(wrong, 0u);
}

// The span is stride times (height - 1) plus one line's pixels: 2624 * 479 + 2560 = 1,259,456.
// Zero lines span nothing, and a product that wraps size_t gives 0.
TEST(FrameExtent, CountsTheLastLineWithoutPaddingAndReportsOverflowAsZero) {
  constexpr std::size_t MAX = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(frame_extent(2624, 2560, 480), 2624u * 479 + 2560);
  EXPECT_EQ(frame_extent(2560, 2560, 1), 2560u);
  EXPECT_EQ(frame_extent(2560, 2560, 0), 0u);
  EXPECT_EQ(frame_extent(MAX / 2, 2560, 3), 0u);
}

}  // namespace
}  // namespace labeld::camera
