#pragma once
// The frame buffers of the stream the module reads, each mapped once for reading.

#include <map>
#include <memory>
#include <span>
#include <utility>
#include <vector>

#include <libcamera/framebuffer.h>

#include "camera/libcamera/capture_mode.hpp"
#include "camera/libcamera/frame_converter.hpp"

namespace labeld::camera {

class MappedFrameBuffers {
 public:
  // Maps every buffer, each distinct file once. `layouts`: where the picture's planes lie, one
  // per plane of a buffer. Throws std::runtime_error when a buffer has other planes, a plane is
  // too short for its layout or lies outside its memory, or a mapping fails.
  MappedFrameBuffers(std::span<const std::unique_ptr<libcamera::FrameBuffer>> buffers,
                     std::vector<PlaneLayout> layouts);
  MappedFrameBuffers(const MappedFrameBuffers&) = delete;
  MappedFrameBuffers& operator=(const MappedFrameBuffers&) = delete;
  ~MappedFrameBuffers();

  struct Buffer {
    std::vector<PlaneBytes> planes;  // whole planes, as long as they are
    std::vector<int> fds;            // its distinct files, to sync around reads
  };

  // One of the mapped buffers; throws std::out_of_range for any other.
  const Buffer& at(const libcamera::FrameBuffer* buffer) const { return buffers_.at(buffer); }

 private:
  void unmap();

  std::vector<std::pair<void*, std::size_t>> mappings_;
  std::map<const libcamera::FrameBuffer*, Buffer> buffers_;
};

}  // namespace labeld::camera
