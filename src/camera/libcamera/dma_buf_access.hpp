#pragma once
// CPU reads of frame buffers the camera fills by DMA. Without telling the kernel first, a read
// can see stale cache lines and tear the picture.

#include <cstdint>
#include <span>
#include <vector>

namespace labeld::camera {

// One DMA_BUF_IOCTL_SYNC call: 0, or -1 with errno set.
using DmaBufSync = int (*)(int fd, std::uint64_t flags);

// The kernel's DMA_BUF_IOCTL_SYNC, repeated while it is interrupted.
int sync_dma_buf(int fd, std::uint64_t flags);

// While it lives the CPU may read the buffers `fds`: it starts a read on each and ends each
// read it started when it goes. Throws std::runtime_error when a start fails, after ending the
// reads already started. Capture thread.
class DmaBufRead {
 public:
  explicit DmaBufRead(std::span<const int> fds, DmaBufSync sync = sync_dma_buf);
  DmaBufRead(const DmaBufRead&) = delete;
  DmaBufRead& operator=(const DmaBufRead&) = delete;
  ~DmaBufRead();

 private:
  void end_reads();

  DmaBufSync sync_;
  std::vector<int> started_;
};

}  // namespace labeld::camera
