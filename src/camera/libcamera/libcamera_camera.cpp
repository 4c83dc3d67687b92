// The camera module built on libcamera: one camera, one video stream in whichever convertible
// mode suits the requested picture best, and a slot that keeps only the newest completed frame
// for the next capture, which turns it into R, G, B, X. A camera that stalls is restarted and
// one that is unplugged is let go and opened again when it is back, all from the capture.

#include "camera/camera_module_abi.h"

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>
#include <new>
#include <optional>
#include <ostream>
#include <stdexcept>
#include <streambuf>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

#include <libcamera/base/bound_method.h>
#include <libcamera/base/object.h>
#include <libcamera/camera.h>
#include <libcamera/camera_manager.h>
#include <libcamera/color_space.h>
#include <libcamera/control_ids.h>
#include <libcamera/controls.h>
#include <libcamera/formats.h>
#include <libcamera/framebuffer.h>
#include <libcamera/framebuffer_allocator.h>
#include <libcamera/logging.h>
#include <libcamera/request.h>
#include <libcamera/stream.h>
#include <libcamera/transform.h>

#include "camera/libcamera/camera_choice.hpp"
#include "camera/libcamera/capture_mode.hpp"
#include "camera/libcamera/capture_supervisor.hpp"
#include "camera/libcamera/dma_buf_access.hpp"
#include "camera/libcamera/frame_converter.hpp"
#include "camera/libcamera/libcamera_log.hpp"
#include "camera/libcamera/mapped_frame_buffers.hpp"
#include "camera/libcamera/mjpeg_decoder.hpp"
#include "camera/libcamera/request_cycle.hpp"

namespace labeld::camera {
namespace {

std::atomic<labeld_camera_log_function> service_log{nullptr};

void log_record(int level, const std::string& message) {
  if (const labeld_camera_log_function log = service_log.load()) {
    log(level, message.c_str());
  }
}

// libcamera writes each message with one write and then flushes, from any of its threads, so
// every write is forwarded whole and nothing is buffered here.
class LibcameraLogForwarder final : public std::streambuf {
 protected:
  std::streamsize xsputn(const char* text, std::streamsize size) override {
    if (const std::optional<ForwardedRecord> record = forwarded_record({text, static_cast<std::size_t>(size)})) {
      log_record(record->level, record->message);
    }
    return size;
  }
};

// Never destroyed: libcamera's threads may log while the process exits.
void route_libcamera_log() {
  static std::ostream* const stream = new std::ostream(new LibcameraLogForwarder);
  libcamera::logSetStream(stream, false);
}

std::optional<PixelLayout> layout_of(const libcamera::PixelFormat& format) {
  if (format == libcamera::formats::XBGR8888) return PixelLayout::Xbgr8888;
  if (format == libcamera::formats::YUYV) return PixelLayout::Yuyv;
  if (format == libcamera::formats::NV12) return PixelLayout::Nv12;
  if (format == libcamera::formats::YUV420) return PixelLayout::Yuv420;
  if (format == libcamera::formats::MJPEG) return PixelLayout::Mjpeg;
  return std::nullopt;
}

libcamera::PixelFormat pixel_format_of(PixelLayout layout) {
  switch (layout) {
    case PixelLayout::Xbgr8888:
      return libcamera::formats::XBGR8888;
    case PixelLayout::Yuyv:
      return libcamera::formats::YUYV;
    case PixelLayout::Nv12:
      return libcamera::formats::NV12;
    case PixelLayout::Yuv420:
      return libcamera::formats::YUV420;
    case PixelLayout::Mjpeg:
      return libcamera::formats::MJPEG;
  }
  return {};
}

std::optional<CaptureMode> mode_of(const libcamera::StreamConfiguration& stream) {
  const std::optional<PixelLayout> layout = layout_of(stream.pixelFormat);
  if (!layout) return std::nullopt;
  return CaptureMode{*layout, {stream.size.width, stream.size.height}};
}

std::vector<OfferedFormat> offered_formats(const libcamera::StreamFormats& formats) {
  std::vector<OfferedFormat> offered;
  for (const libcamera::PixelFormat& format : formats.pixelformats()) {
    OfferedFormat& entry = offered.emplace_back(OfferedFormat{layout_of(format), {}});
    for (const libcamera::Size& size : formats.sizes(format)) {
      entry.sizes.push_back({size.width, size.height});
    }
  }
  return offered;
}

std::string format_names(const libcamera::StreamFormats& formats) {
  std::string names;
  for (const libcamera::PixelFormat& format : formats.pixelformats()) {
    names += (names.empty() ? "" : ", ") + format.toString();
  }
  return names.empty() ? "none" : names;
}

YcbcrMatrix matrix_of(const std::optional<libcamera::ColorSpace>& colour_space) {
  // What the camera does not say is taken as standard definition video: BT.601, limited range.
  if (!colour_space) return ycbcr_matrix(YcbcrEncoding::Rec601, false);
  YcbcrEncoding encoding = YcbcrEncoding::Rec601;
  if (colour_space->ycbcrEncoding == libcamera::ColorSpace::YcbcrEncoding::Rec709) {
    encoding = YcbcrEncoding::Rec709;
  } else if (colour_space->ycbcrEncoding == libcamera::ColorSpace::YcbcrEncoding::Rec2020) {
    encoding = YcbcrEncoding::Rec2020;
  }
  return ycbcr_matrix(encoding, colour_space->range == libcamera::ColorSpace::Range::Full);
}

std::runtime_error failure(const std::string& what, int negative_errno) {
  return std::runtime_error(what + " (" + std::system_category().message(-negative_errno) + ")");
}

// The last hold on an unplugged camera takes its pipeline down, and with it the event notifiers
// of its devices, which belong to libcamera's thread: that thread's poll loop must not see them
// go from another one. So the capture hands the hold over to that thread to let go of.
class CameraHandOver final : public libcamera::Object {
 public:
  explicit CameraHandOver(libcamera::Thread* camera_thread) { moveToThread(camera_thread); }

  void let_go(std::shared_ptr<libcamera::Camera>* camera) { delete camera; }
};

class LibcameraSession final : public CameraSteps {
 public:
  LibcameraSession() = default;
  LibcameraSession(const LibcameraSession&) = delete;
  LibcameraSession& operator=(const LibcameraSession&) = delete;
  ~LibcameraSession() override;

  void open(int number);
  void configure(unsigned width, unsigned height);
  void start();
  void capture(unsigned char* rgbx, std::size_t size);

  void restart() override;
  void close() override;
  bool reopen() override;
  std::string camera_id() const override { return id_; }

 private:
  void acquire(std::shared_ptr<libcamera::Camera> camera);
  void tear_down();
  CaptureMode choose_mode(libcamera::StreamConfiguration& main, FrameSize target, unsigned buffer_count);
  void allocate_buffers();
  void queue_every_request();
  void on_request_completed(libcamera::Request* request);
  Completion completion_of(const libcamera::Request& request) const;
  void on_disconnected();
  void on_camera_added(std::shared_ptr<libcamera::Camera> camera);
  void requeue(libcamera::Request* request);
  void read_frame(const libcamera::FrameBuffer& buffer, unsigned char* rgbx);

  std::unique_ptr<libcamera::CameraManager> manager_;
  std::unique_ptr<CameraHandOver> hand_over_;
  bool watching_cameras_added_ = false;
  std::string id_;
  FrameSize requested_{};
  std::shared_ptr<libcamera::Camera> camera_;
  bool acquired_ = false;
  bool watching_disconnect_ = false;
  std::unique_ptr<libcamera::CameraConfiguration> configuration_;
  libcamera::Stream* stream_ = nullptr;
  std::size_t first_plane_need_ = 0;  // bytes a complete frame fills in its first plane
  std::optional<FrameConverter> converter_;
  std::unique_ptr<libcamera::FrameBufferAllocator> allocator_;
  std::optional<MappedFrameBuffers> mapped_;
  std::vector<std::unique_ptr<libcamera::Request>> requests_;
  std::optional<libcamera::ControlList> start_controls_;  // kept for restarts
  bool connected_ = false;
  bool started_ = false;
  bool ever_started_ = false;
  RequestCycle<libcamera::Request> cycle_{[this](libcamera::Request* request) { requeue(request); }};
  CaptureSupervisor<libcamera::Request> supervisor_{cycle_, *this, log_record};
};

LibcameraSession::~LibcameraSession() {
  tear_down();
  camera_.reset();
  if (watching_cameras_added_) {
    manager_->cameraAdded.disconnect(this);
  }
  if (manager_) {
    manager_->stop();
  }
}

void LibcameraSession::close() {
  tear_down();
  if (camera_) {
    hand_over_->invokeMethod(&CameraHandOver::let_go, libcamera::ConnectionTypeQueued,
                             new std::shared_ptr<libcamera::Camera>(std::move(camera_)));
  }
}

// Everything but the camera itself, in the order libcamera asks for.
void LibcameraSession::tear_down() {
  // From here on the completion handler leaves every request alone. Cancelled requests complete
  // inside stop(); the handler returns at once for them and never waits on the capture, so
  // stopping cannot deadlock.
  cycle_.pause();
  if (started_) {
    // A camera that was unplugged has stopped already; this then does nothing.
    camera_->stop();
    started_ = false;
  }
  if (connected_) {
    camera_->requestCompleted.disconnect(this);
    connected_ = false;
  }
  if (watching_disconnect_) {
    camera_->disconnected.disconnect(this);
    watching_disconnect_ = false;
  }
  requests_.clear();
  mapped_.reset();
  if (allocator_ && stream_ != nullptr) {
    allocator_->free(stream_);
  }
  allocator_.reset();
  configuration_.reset();
  stream_ = nullptr;
  if (acquired_) {
    camera_->release();
    acquired_ = false;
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
  const std::shared_ptr<libcamera::Camera>& chosen = cameras[order[static_cast<std::size_t>(number)]];
  id_ = chosen->id();
  hand_over_ = std::make_unique<CameraHandOver>(chosen->thread());
  manager_->cameraAdded.connect(this, &LibcameraSession::on_camera_added);
  watching_cameras_added_ = true;
  acquire(chosen);
}

void LibcameraSession::acquire(std::shared_ptr<libcamera::Camera> camera) {
  camera_ = std::move(camera);
  if (const int status = camera_->acquire(); status < 0) {
    throw failure("camera " + camera_->id() + " cannot be acquired", status);
  }
  acquired_ = true;
  camera_->disconnected.connect(this, &LibcameraSession::on_disconnected);
  watching_disconnect_ = true;
}

bool LibcameraSession::reopen() {
  std::shared_ptr<libcamera::Camera> camera = manager_->get(id_);
  if (!camera) {
    return false;
  }
  try {
    acquire(std::move(camera));
    configure(requested_.width, requested_.height);
    start();
  } catch (...) {
    close();
    throw;
  }
  return true;
}

void LibcameraSession::configure(unsigned width, unsigned height) {
  if (!acquired_ || started_ || configuration_) {
    throw std::runtime_error("the camera must be open and neither configured nor started to be configured");
  }
  requested_ = {width, height};
  const VideoPlan plan = plan_video_configuration(width, height);

  // No raw stream beside it: the pipelines pick the sensor mode from the video stream's size when
  // none is asked for, the Pi's exactly as from a raw stream of that size, while rkisp1 offers no
  // configuration for a raw stream beside another and simple drops streams it cannot feed.
  configuration_ = camera_->generateConfiguration({libcamera::StreamRole::VideoRecording});
  if (!configuration_ || configuration_->size() != 1) {
    throw std::runtime_error("the camera offers no video configuration");
  }
  libcamera::StreamConfiguration& main = configuration_->at(0);
  main.pixelFormat = libcamera::formats::XBGR8888;
  main.size = libcamera::Size(plan.width, plan.height);
  main.bufferCount = plan.buffer_count;
  main.colorSpace =
      plan.colour_space == ColourSpace::Smpte170m ? libcamera::ColorSpace::Smpte170m : libcamera::ColorSpace::Rec709;
  configuration_->transform = libcamera::Transform::Identity;

  if (configuration_->validate() == libcamera::CameraConfiguration::Invalid) {
    throw std::runtime_error("the camera refuses the video configuration");
  }
  const FrameSize target{width, height};
  const CaptureMode mode = choose_mode(main, target, plan.buffer_count);
  if (const int status = camera_->configure(configuration_.get()); status < 0) {
    throw failure("the camera cannot be configured", status);
  }
  stream_ = main.stream();
  const ConversionPlan conversion = plan_conversion(mode, target, MjpegDecoder::scales());
  std::vector<PlaneLayout> layouts = plane_layouts(mode, main.stride);
  first_plane_need_ = frame_extent(layouts[0].stride, layouts[0].row_bytes, layouts[0].rows);
  converter_.emplace(conversion, layouts, matrix_of(main.colorSpace));
  allocate_buffers();
  mapped_.emplace(allocator_->buffers(stream_), std::move(layouts));
  log_record(LABELD_CAMERA_LOG_INFO, describe_conversion(conversion) + " (camera " + camera_->id() + ")");
}

// Validation may have swapped the requested XBGR8888 for a format of the camera's own and the
// size for one it has (USB cameras do, without a word); the module then converts whatever
// convertible mode fits best, asking for it explicitly when validation did not land on it.
CaptureMode LibcameraSession::choose_mode(libcamera::StreamConfiguration& main, FrameSize target,
                                          unsigned buffer_count) {
  const std::optional<CaptureMode> validated = mode_of(main);
  const std::optional<CaptureMode> chosen = choose_capture_mode(validated, offered_formats(main.formats()), target);
  if (!chosen) {
    throw std::runtime_error("the camera offers no format the module can convert (it offers " +
                             format_names(main.formats()) + ")");
  }
  if (chosen == validated) {
    return *chosen;
  }
  main.pixelFormat = pixel_format_of(chosen->layout);
  main.size = libcamera::Size(chosen->size.width, chosen->size.height);
  main.bufferCount = buffer_count;
  if (configuration_->validate() == libcamera::CameraConfiguration::Invalid || mode_of(main) != chosen) {
    throw std::runtime_error(std::string("the camera does not keep a mode it offers, ") + layout_name(chosen->layout) +
                             " " + std::to_string(chosen->size.width) + "x" + std::to_string(chosen->size.height));
  }
  return *chosen;
}

void LibcameraSession::allocate_buffers() {
  allocator_ = std::make_unique<libcamera::FrameBufferAllocator>(camera_);
  if (const int status = allocator_->allocate(stream_); status < 0) {
    throw failure("no frame buffers can be allocated", status);
  }
  const std::vector<std::unique_ptr<libcamera::FrameBuffer>>& buffers = allocator_->buffers(stream_);
  if (buffers.empty()) {
    throw std::runtime_error("the camera allocated no frame buffers");
  }
  for (const std::unique_ptr<libcamera::FrameBuffer>& buffer : buffers) {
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
  libcamera::ControlList& controls = start_controls_.emplace(libcamera::controls::controls);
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
  ever_started_ = true;
  queue_every_request();
}

// The one place requests are queued off the camera's thread: right after a start, before any
// completion could queue them.
void LibcameraSession::queue_every_request() {
  cycle_.resume();
  for (const std::unique_ptr<libcamera::Request>& request : requests_) {
    if (const int status = camera_->queueRequest(request.get()); status < 0) {
      throw failure("a request cannot be queued", status);
    }
  }
}

// Also after a restart that failed to start the camera: it is then stopped already.
void LibcameraSession::restart() {
  cycle_.pause();
  if (started_) {
    camera_->stop();
    started_ = false;
  }
  for (const std::unique_ptr<libcamera::Request>& request : requests_) {
    request->reuse(libcamera::Request::ReuseBuffers);
  }
  if (const int status = camera_->start(&*start_controls_); status < 0) {
    throw failure("the camera cannot start again", status);
  }
  started_ = true;
  queue_every_request();
}

// Runs on libcamera's own thread, which also serves every other camera event: it only trades
// the slot's request for the new one, leaving the conversion to the capture.
void LibcameraSession::on_request_completed(libcamera::Request* request) {
  cycle_.completed(request, [this](const libcamera::Request& completed) { return completion_of(completed); });
}

// A request cancelled while the camera runs (a stop takes the handler out first) means the
// pipeline gave up on the sensor, as the Pi's does after a second without a frame.
Completion LibcameraSession::completion_of(const libcamera::Request& request) const {
  if (request.status() == libcamera::Request::RequestCancelled) {
    return Completion::Cancelled;
  }
  const libcamera::FrameBuffer* buffer = request.findBuffer(stream_);
  const bool good_frame = buffer != nullptr && buffer->metadata().status == libcamera::FrameMetadata::FrameSuccess &&
                          !buffer->metadata().planes().empty() &&
                          buffer->metadata().planes()[0].bytesused >= first_plane_need_;
  return good_frame ? Completion::Frame : Completion::NoFrame;
}

// libcamera's thread, once, when a USB camera is unplugged. The capture lets the camera go and
// reports it; nothing else may release it here.
void LibcameraSession::on_disconnected() { cycle_.camera_gone(); }

// libcamera's thread, for every camera that appears; a camera keeps its identifier when it is
// plugged in again.
void LibcameraSession::on_camera_added(std::shared_ptr<libcamera::Camera> camera) {
  if (camera->id() == id_) {
    cycle_.camera_back();
  }
}

// libcamera's thread, from the completion handler only.
void LibcameraSession::requeue(libcamera::Request* request) {
  request->reuse(libcamera::Request::ReuseBuffers);
  // Fails only once the camera has stopped or gone, and then no frame is missed.
  camera_->queueRequest(request);
}

void LibcameraSession::capture(unsigned char* rgbx, std::size_t size) {
  if (!ever_started_) {
    throw std::runtime_error("the camera is not started");
  }
  const FrameSize target = converter_->plan().target;
  if (rgbx == nullptr || size != std::size_t{target.width} * target.height * 4) {
    throw std::runtime_error("the capture buffer does not fit the configured frame size");
  }
  supervisor_.capture([this, rgbx](libcamera::Request& request) { read_frame(*request.findBuffer(stream_), rgbx); });
}

void LibcameraSession::read_frame(const libcamera::FrameBuffer& buffer, unsigned char* rgbx) {
  const MappedFrameBuffers::Buffer& mapped = mapped_->at(&buffer);
  std::vector<PlaneBytes> planes = mapped.planes;
  if (converter_->plan().mode.layout == PixelLayout::Mjpeg) {
    // A JPEG picture fills only part of its buffer.
    planes[0].size = std::min<std::size_t>(planes[0].size, buffer.metadata().planes()[0].bytesused);
  }
  const DmaBufRead reading(mapped.fds);
  converter_->convert(planes, rgbx);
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

void labeld_camera_set_log(labeld_camera_log_function log) {
  labeld::camera::service_log = log;
  labeld::camera::route_libcamera_log();
}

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
