/*
 * Checks that MappedFrameBuffers finds each plane at its own offset in its own file, and that it
 * refuses planes that cannot hold a frame. The files are memfd files filled with a counting
 * pattern, so the first byte of a plane shows the offset it was read from. Small helpers wrap
 * these files as libcamera planes and put all the planes of one case into a single FrameBuffer.
 * plane_layouts(mode, stride) gives the layout each mapping is checked against.
 */
#include "camera/libcamera/mapped_frame_buffers.hpp"

#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace labeld::camera {
namespace {

// A file in memory standing in for a DMA buffer: byte i holds i modulo 251.
libcamera::SharedFD memory_file(std::size_t size) {
  int fd = memfd_create("frame", MFD_CLOEXEC);
  std::vector<std::uint8_t> bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(i % 251);
  // The || stops early, so write never runs on a negative descriptor. A write that stores fewer
  // bytes than asked for also throws.
  if (fd < 0 || write(fd, bytes.data(), size) != static_cast<ssize_t>(size)) {
    throw std::runtime_error("cannot make a memory file");
  }
  // Moving the int selects the SharedFD constructor that takes over the descriptor.
  return libcamera::SharedFD(std::move(fd));
}

libcamera::FrameBuffer::Plane plane(const libcamera::SharedFD& fd, unsigned offset, unsigned length) {
  libcamera::FrameBuffer::Plane result;
  result.fd = fd;
  result.offset = offset;
  result.length = length;
  return result;
}

// All the given planes go into one FrameBuffer, so each test looks up index 0.
std::vector<std::unique_ptr<libcamera::FrameBuffer>> buffers_of(std::vector<libcamera::FrameBuffer::Plane> planes) {
  std::vector<std::unique_ptr<libcamera::FrameBuffer>> buffers;
  buffers.push_back(std::make_unique<libcamera::FrameBuffer>(planes));
  return buffers;
}

constexpr CaptureMode NV12{PixelLayout::Nv12, {640, 480}};
constexpr CaptureMode YUV420{PixelLayout::Yuv420, {640, 480}};
// The stride is wider than the 640-pixel lines, so every line has 64 bytes of padding.
constexpr unsigned STRIDE = 704;

// As the pipelines export them: NV12 in one buffer split into planes at offsets, YUV420 here in
// three buffers of their own. Each plane is read from its own place, each file synced once.
TEST(MappedFrameBuffers, ReadsEveryPlaneWhereItLiesAndSyncsEachFileOnce) {
  // 720 lines hold the 480 luma lines and the 240 half-height chroma lines of NV12.
  const libcamera::SharedFD shared = memory_file(STRIDE * 720);
  const auto nv12 = buffers_of({plane(shared, 0, STRIDE * 480), plane(shared, STRIDE * 480, STRIDE * 240)});
  const MappedFrameBuffers mapped_nv12(nv12, plane_layouts(NV12, STRIDE));
  const MappedFrameBuffers::Buffer& one = mapped_nv12.at(nv12[0].get());
  ASSERT_EQ(one.planes.size(), 2u);
  EXPECT_EQ(one.planes[0].data[0], 0);
  // 704 * 480 = 337920, which is 74 modulo 251. Modulo 256 it would be 0, the same as plane 0's
  // first byte.
  EXPECT_EQ(one.planes[1].data[0], (STRIDE * 480) % 251);
  EXPECT_EQ(one.planes[1].size, STRIDE * 240);
  // Both planes share one file, so it is listed once and synced once.
  EXPECT_EQ(one.fds, (std::vector<int>{shared.get()}));

  const libcamera::SharedFD luma = memory_file(STRIDE * 480);
  // The file is 100 bytes longer because its plane starts at offset 100. That plane's first byte
  // should therefore be 100.
  const libcamera::SharedFD cb = memory_file(STRIDE / 2 * 240 + 100);
  const libcamera::SharedFD cr = memory_file(STRIDE / 2 * 240);
  const auto yuv420 =
      buffers_of({plane(luma, 0, STRIDE * 480), plane(cb, 100, STRIDE / 2 * 240), plane(cr, 0, STRIDE / 2 * 240)});
  const MappedFrameBuffers mapped_yuv420(yuv420, plane_layouts(YUV420, STRIDE));
  const MappedFrameBuffers::Buffer& three = mapped_yuv420.at(yuv420[0].get());
  EXPECT_EQ(three.planes[1].data[0], 100);
  EXPECT_EQ(three.fds, (std::vector<int>{luma.get(), cb.get(), cr.get()}));
  // A buffer that this mapping was not built from is not found.
  EXPECT_THROW(mapped_yuv420.at(nv12[0].get()), std::out_of_range);
}

TEST(MappedFrameBuffers, RefusesBuffersThatCannotHoldTheirFrames) {
  const libcamera::SharedFD file = memory_file(STRIDE * 720);
  const struct {
    const char* what;
    std::vector<libcamera::FrameBuffer::Plane> planes;
    unsigned stride;
  } cases[] = {
      {"a plane beyond the end of its file",
       {plane(file, 0, STRIDE * 480), plane(file, STRIDE * 600, STRIDE * 240)},
       STRIDE},
      {"a plane shorter than its lines",
       {plane(file, 0, STRIDE * 479), plane(file, STRIDE * 480, STRIDE * 240)},
       STRIDE},
      {"lines shorter than the picture", {plane(file, 0, 600 * 480), plane(file, 600 * 480, 600 * 240)}, 600},
      {"one plane where NV12 has two", {plane(file, 0, STRIDE * 720)}, STRIDE},
  };
  for (const auto& c : cases) {
    const auto buffers = buffers_of(c.planes);
    EXPECT_THROW(MappedFrameBuffers(buffers, plane_layouts(NV12, c.stride)), std::runtime_error) << c.what;
  }
}

}  // namespace
}  // namespace labeld::camera
