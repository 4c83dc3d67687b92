// The camera module built on libcamera: one camera, one 32-bit RGB video stream, and a slot
// that keeps only the newest completed frame for the next capture.

#include "camera/camera_module_abi.h"

#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <libcamera/camera.h>
#include <libcamera/camera_manager.h>
#include <libcamera/color_space.h>
#include <libcamera/control_ids.h>
#include <libcamera/controls.h>
#include <libcamera/formats.h>
#include <libcamera/framebuffer.h>
#include <libcamera/framebuffer_allocator.h>
#include <libcamera/property_ids.h>
#include <libcamera/request.h>
#include <libcamera/stream.h>
#include <libcamera/transform.h>

#include "camera/libcamera/camera_choice.hpp"

namespace labeld::camera {
namespace {

std::runtime_error failure(const std::string& what, int negative_errno) {
  return std::runtime_error(what + " (" + std::system_category().message(-negative_errno) + ")");
}

class LibcameraSession {
 public:
  LibcameraSession() = default;
  LibcameraSession(const LibcameraSession&) = delete;
  LibcameraSession& operator=(const LibcameraSession&) = delete;
  ~LibcameraSession();

  void open(int number);
  void configure(unsigned width, unsigned height);
  void start();
  void capture(unsigned char* rgbx, std::size_t size);

 private:
  void map_buffers();
  void on_request_completed(libcamera::Request* request);
  void requeue(libcamera::Request* request);

  std::unique_ptr<libcamera::CameraManager> manager_;
  std::shared_ptr<libcamera::Camera> camera_;
  bool acquired_ = false;
  std::unique_ptr<libcamera::CameraConfiguration> configuration_;
  libcamera::Stream* stream_ = nullptr;
  unsigned width_ = 0;
  unsigned height_ = 0;
  unsigned stride_ = 0;
  std::size_t extent_ = 0;
  std::unique_ptr<libcamera::FrameBufferAllocator> allocator_;
  std::vector<std::pair<void*, std::size_t>> mappings_;
  std::map<const libcamera::FrameBuffer*, const std::uint8_t*> pixels_;
  std::vector<std::unique_ptr<libcamera::Request>> requests_;
  bool connected_ = false;
  bool started_ = false;
  std::atomic<bool> running_{false};

  std::mutex slot_mutex_;
  std::condition_variable slot_filled_;
  libcamera::Request* completed_ = nullptr;  // under slot_mutex_; held back from the camera
};

LibcameraSession::~LibcameraSession() {
  running_ = false;
  // Cancelled requests complete inside stop(); the completion handler returns at once for
  // them and never waits for slot_mutex_, so stopping cannot deadlock.
  if (started_) {
    camera_->stop();
  }
  if (connected_) {
    camera_->requestCompleted.disconnect(this);
  }
  completed_ = nullptr;
  requests_.clear();
  for (const auto& [address, length] : mappings_) {
    munmap(address, length);
  }
  if (allocator_ && stream_ != nullptr) {
    allocator_->free(stream_);
  }
  allocator_.reset();
  configuration_.reset();
  if (acquired_) {
    camera_->release();
  }
  camera_.reset();
  if (manager_) {
    manager_->stop();
  }
}

void LibcameraSession::open(int number) {
  // libcamera allows one camera manager per process.
  if (manager_) {
    throw std::runtime_error("the camera object is already open");
  }
  manager_ = std::make_unique<libcamera::CameraManager>();
  if (const int status = manager_->start(); status < 0) {
    manager_.reset();
    throw failure("the camera manager cannot start", status);
  }
  const std::vector<std::shared_ptr<libcamera::Camera>> cameras = manager_->cameras();
  if (cameras.empty()) {
    throw std::runtime_error(LABELD_CAMERA_NONE_LISTED);
  }
  std::vector<std::string> ids;
  for (const auto& listed : cameras) {
    ids.push_back(listed->id());
  }
  const std::vector<std::size_t> order = camera_order(ids);
  if (number < 0 || static_cast<std::size_t>(number) >= order.size()) {
    throw std::runtime_error("camera " + std::to_string(number) + " is not listed; there are " +
                             std::to_string(order.size()));
  }
  camera_ = cameras[order[static_cast<std::size_t>(number)]];
  if (const int status = camera_->acquire(); status < 0) {
    throw failure("camera " + camera_->id() + " cannot be acquired", status);
  }
  acquired_ = true;
}

void LibcameraSession::configure(unsigned width, unsigned height) {
  if (!acquired_ || started_) {
    throw std::runtime_error("the camera must be open and not started to be configured");
  }
  const bool raw_sensor =
      camera_->properties().get(libcamera::properties::draft::ColorFilterArrangement).has_value();
  const VideoPlan plan = plan_video_configuration(width, height, raw_sensor);

  std::vector<libcamera::StreamRole> roles{libcamera::StreamRole::VideoRecording};
  if (plan.raw_stream) {
    roles.push_back(libcamera::StreamRole::Raw);
  }
  configuration_ = camera_->generateConfiguration(roles);
  if (!configuration_ || configuration_->size() != roles.size()) {
    throw std::runtime_error("the camera offers no video configuration");
  }
  libcamera::StreamConfiguration& main = configuration_->at(0);
  main.pixelFormat = libcamera::formats::XBGR8888;
  main.size = libcamera::Size(plan.width, plan.height);
  main.bufferCount = plan.buffer_count;
  main.colorSpace =
      plan.colour_space == ColourSpace::Smpte170m ? libcamera::ColorSpace::Smpte170m : libcamera::ColorSpace::Rec709;
  if (plan.raw_stream) {
    configuration_->at(1).size = libcamera::Size(plan.width, plan.height);
  }
  configuration_->transform = libcamera::Transform::Identity;

  if (configuration_->validate() == libcamera::CameraConfiguration::Invalid) {
    throw std::runtime_error("the camera refuses the video configuration");
  }
  const std::string problem = main_stream_problem(
      MainStream{main.pixelFormat == libcamera::formats::XBGR8888, main.size.width, main.size.height, main.stride},
      width, height);
  if (!problem.empty()) {
    throw std::runtime_error(problem);
  }
  if (const int status = camera_->configure(configuration_.get()); status < 0) {
    throw failure("the camera cannot be configured", status);
  }
  stream_ = main.stream();
  width_ = main.size.width;
  height_ = main.size.height;
  stride_ = main.stride;
  extent_ = frame_extent(stride_, std::size_t{width_} * 4, height_);

  allocator_ = std::make_unique<libcamera::FrameBufferAllocator>(camera_);
  if (const int status = allocator_->allocate(stream_); status < 0) {
    throw failure("no frame buffers can be allocated", status);
  }
  map_buffers();
}

// Maps every buffer once; frames are then read straight from the mapping.
void LibcameraSession::map_buffers() {
  const auto& buffers = allocator_->buffers(stream_);
  if (buffers.empty()) {
    throw std::runtime_error("the camera allocated no frame buffers");
  }
  for (const std::unique_ptr<libcamera::FrameBuffer>& buffer : buffers) {
    if (buffer->planes().empty()) {
      throw std::runtime_error("a frame buffer has no plane");
    }
    const libcamera::FrameBuffer::Plane& plane = buffer->planes()[0];
    if (extent_ == 0 || plane.length < extent_) {
      throw std::runtime_error("a frame buffer is too small for a frame");
    }
    const int fd = plane.fd.get();
    const off_t fd_size = lseek(fd, 0, SEEK_END);
    if (fd_size < 0 || std::uint64_t{plane.offset} + plane.length > static_cast<std::uint64_t>(fd_size)) {
      throw std::runtime_error("a frame buffer lies outside its memory");
    }
    void* address = mmap(nullptr, static_cast<std::size_t>(fd_size), PROT_READ, MAP_SHARED, fd, 0);
    if (address == MAP_FAILED) {
      throw failure("a frame buffer cannot be mapped", -errno);
    }
    mappings_.emplace_back(address, static_cast<std::size_t>(fd_size));
    pixels_[buffer.get()] = static_cast<const std::uint8_t*>(address) + plane.offset;

    std::unique_ptr<libcamera::Request> request = camera_->createRequest();
    if (!request) {
      throw std::runtime_error("the camera cannot create a request");
    }
    if (const int status = request->addBuffer(stream_, buffer.get()); status < 0) {
      throw failure("a frame buffer cannot be attached to a request", status);
    }
    requests_.push_back(std::move(request));
  }
}

void LibcameraSession::start() {
  if (stream_ == nullptr || started_) {
    throw std::runtime_error("the camera must be configured and not started to start");
  }
  libcamera::ControlList controls(libcamera::controls::controls);
  const libcamera::ControlInfoMap& offered = camera_->controls();
  if (wants_start_controls(offered.count(&libcamera::controls::draft::NoiseReductionMode) > 0,
                           offered.count(&libcamera::controls::FrameDurationLimits) > 0)) {
    controls.set(libcamera::controls::draft::NoiseReductionMode, libcamera::controls::draft::NoiseReductionModeFast);
    controls.set(libcamera::controls::FrameDurationLimits, {FRAME_DURATION_US, FRAME_DURATION_US});
  }

  camera_->requestCompleted.connect(this, &LibcameraSession::on_request_completed);
  connected_ = true;
  if (const int status = camera_->start(&controls); status < 0) {
    throw failure("the camera cannot start", status);
  }
  started_ = true;
  running_ = true;
  for (const std::unique_ptr<libcamera::Request>& request : requests_) {
    if (const int status = camera_->queueRequest(request.get()); status < 0) {
      throw failure("a request cannot be queued", status);
    }
  }
}

// Runs on libcamera's own thread, which also serves every other camera event: it only trades
// the slot's request for the new one, leaving the copy to the capture.
void LibcameraSession::on_request_completed(libcamera::Request* request) {
  if (request->status() == libcamera::Request::RequestCancelled || !running_) {
    return;
  }
  const libcamera::FrameBuffer* buffer = request->findBuffer(stream_);
  const bool usable = buffer != nullptr && buffer->metadata().status == libcamera::FrameMetadata::FrameSuccess &&
                      !buffer->metadata().planes().empty() && buffer->metadata().planes()[0].bytesused >= extent_;
  if (!usable) {
    requeue(request);
    return;
  }
  libcamera::Request* older = nullptr;
  {
    const std::lock_guard lock(slot_mutex_);
    older = std::exchange(completed_, request);
  }
  slot_filled_.notify_one();
  if (older != nullptr) {
    requeue(older);
  }
}

void LibcameraSession::requeue(libcamera::Request* request) {
  request->reuse(libcamera::Request::ReuseBuffers);
  if (running_) {
    camera_->queueRequest(request);
  }
}

void LibcameraSession::capture(unsigned char* rgbx, std::size_t size) {
  if (!started_) {
    throw std::runtime_error("the camera is not started");
  }
  const std::size_t row_bytes = std::size_t{width_} * 4;
  if (rgbx == nullptr || size != row_bytes * height_) {
    throw std::runtime_error("the capture buffer does not fit the configured frame size");
  }
  libcamera::Request* request = nullptr;
  {
    std::unique_lock lock(slot_mutex_);
    slot_filled_.wait(lock, [this] { return completed_ != nullptr; });
    request = std::exchange(completed_, nullptr);
  }
  copy_rows(pixels_.at(request->findBuffer(stream_)), stride_, row_bytes, height_, rgbx);
  requeue(request);
}

}  // namespace
}  // namespace labeld::camera

struct labeld_camera {
  std::string error;
  labeld::camera::LibcameraSession session;
};

namespace {

template <typename Step>
int run_step(labeld_camera* camera, Step&& step) {
  try {
    step(camera->session);
    return 0;
  } catch (const std::exception& failure) {
    camera->error = failure.what();
  } catch (...) {
    camera->error = "unknown failure";
  }
  return -1;
}

}  // namespace

labeld_camera* labeld_camera_new(void) { return new (std::nothrow) labeld_camera; }

void labeld_camera_delete(labeld_camera* camera) { delete camera; }

const char* labeld_camera_error(const labeld_camera* camera) { return camera->error.c_str(); }

int labeld_camera_open(labeld_camera* camera, int number) {
  return run_step(camera, [number](auto& session) { session.open(number); });
}

int labeld_camera_configure(labeld_camera* camera, unsigned width, unsigned height) {
  return run_step(camera, [width, height](auto& session) { session.configure(width, height); });
}

int labeld_camera_start(labeld_camera* camera) {
  return run_step(camera, [](auto& session) { session.start(); });
}

int labeld_camera_capture(labeld_camera* camera, unsigned char* rgbx, size_t size) {
  return run_step(camera, [rgbx, size](auto& session) { session.capture(rgbx, size); });
}
