/*
 * Brackets CPU reads of camera-filled DMA buffers with kernel sync calls. sync_dma_buf makes one
 * DMA_BUF_IOCTL_SYNC call, retried on EINTR or EAGAIN. DmaBufRead starts a read on each buffer
 * when built and, when destroyed, ends exactly the reads it started.
 */
#include "camera/libcamera/dma_buf_access.hpp"

#include <linux/dma-buf.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <stdexcept>
#include <string>
#include <system_error>

namespace labeld::camera {

int sync_dma_buf(int fd, std::uint64_t flags) {
  dma_buf_sync sync{};
  sync.flags = flags;
  int status = 0;
  do {
    status = ioctl(fd, DMA_BUF_IOCTL_SYNC, &sync);
  } while (status == -1 && (errno == EINTR || errno == EAGAIN));
  return status;
}

DmaBufRead::DmaBufRead(std::span<const int> fds, DmaBufSync sync) : sync_(sync) {
  for (const int fd : fds) {
    if (sync_(fd, DMA_BUF_SYNC_START | DMA_BUF_SYNC_READ) != 0) {
      // errno is saved first because the sync calls in end_reads may overwrite it.
      const int error = errno;
      end_reads();
      throw std::runtime_error("a frame buffer cannot be made ready for reading (" +
                               std::system_category().message(error) + ")");
    }
    started_.push_back(fd);
  }
}

DmaBufRead::~DmaBufRead() { end_reads(); }

void DmaBufRead::end_reads() {
  for (const int fd : started_) {
    sync_(fd, DMA_BUF_SYNC_END | DMA_BUF_SYNC_READ);
  }
  started_.clear();
}

}  // namespace labeld::camera
