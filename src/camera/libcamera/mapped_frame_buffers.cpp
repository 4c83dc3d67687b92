/*
 * Maps the planes of a stream's frame buffers read-only, so that frames can be read where the
 * camera wrote them. Each plane is checked against its layout and against its file's size. Planes
 * that share a file reuse one mapping of that whole file. Every mapping made is undone on
 * destruction, or at once when construction throws.
 */
#include "camera/libcamera/mapped_frame_buffers.hpp"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <system_error>

#include "camera/libcamera/camera_choice.hpp"

namespace labeld::camera {

MappedFrameBuffers::MappedFrameBuffers(std::span<const std::unique_ptr<libcamera::FrameBuffer>> buffers,
                                       std::vector<PlaneLayout> layouts) {
  try {
    // Maps each file descriptor to the start of its mapping, so that buffers or planes sharing a
    // file map it only once.
    std::map<int, const std::uint8_t*> mapped_files;
    for (const std::unique_ptr<libcamera::FrameBuffer>& buffer : buffers) {
      const std::vector<libcamera::FrameBuffer::Plane>& planes = buffer->planes();
      if (planes.size() != layouts.size()) {
        throw std::runtime_error("a frame buffer has " + std::to_string(planes.size()) + " planes, not " +
                                 std::to_string(layouts.size()));
      }
      Buffer& mapped = buffers_[buffer.get()];
      for (std::size_t index = 0; index < planes.size(); ++index) {
        const libcamera::FrameBuffer::Plane& plane = planes[index];
        const PlaneLayout& layout = layouts[index];
        if (layout.stride < layout.row_bytes) {
          throw std::runtime_error("the camera reports a line stride shorter than a line");
        }
        const std::size_t extent = frame_extent(layout.stride, layout.row_bytes, layout.rows);
        // A zero extent is refused just as a plane shorter than the frame is.
        if (extent == 0 || plane.length < extent) {
          throw std::runtime_error("a frame buffer is too small for a frame");
        }
        const int fd = plane.fd.get();
        // The file's size comes from seeking to its end. The sum is taken in 64 bits, so offset
        // plus length cannot wrap past the size.
        const off_t file_size = lseek(fd, 0, SEEK_END);
        if (file_size < 0 || std::uint64_t{plane.offset} + plane.length > static_cast<std::uint64_t>(file_size)) {
          throw std::runtime_error("a frame buffer lies outside its memory");
        }
        auto [file, inserted] = mapped_files.emplace(fd, nullptr);
        if (inserted) {
          // The whole file is mapped from offset 0, because mmap needs a page-aligned offset and a
          // plane's offset need not be one. The plane's pointer is the file's start plus its
          // offset.
          void* address = mmap(nullptr, static_cast<std::size_t>(file_size), PROT_READ, MAP_SHARED, fd, 0);
          if (address == MAP_FAILED) {
            throw std::runtime_error("a frame buffer cannot be mapped (" + std::system_category().message(errno) + ")");
          }
          mappings_.emplace_back(address, static_cast<std::size_t>(file_size));
          file->second = static_cast<const std::uint8_t*>(address);
        }
        mapped.planes.push_back({file->second + plane.offset, plane.length});
        // Each file is listed once per buffer: two planes in one file give one entry.
        if (std::find(mapped.fds.begin(), mapped.fds.end(), fd) == mapped.fds.end()) {
          mapped.fds.push_back(fd);
        }
      }
    }
  } catch (...) {
    unmap();
    throw;
  }
}

MappedFrameBuffers::~MappedFrameBuffers() { unmap(); }

void MappedFrameBuffers::unmap() {
  for (const auto& [address, length] : mappings_) {
    munmap(address, length);
  }
  // Cleared so that a later call unmaps nothing twice.
  mappings_.clear();
}

}  // namespace labeld::camera
