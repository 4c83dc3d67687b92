#include "camera/camera.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/fake_camera.hpp"
#include "support/log_capture.hpp"

namespace labeld::camera {
namespace {

using log::Level;
using testing_support::FakeCameraDir;
using testing_support::ScratchDir;

const std::string MODULE_MISSING = "Orvisca 模块未找到，摄像头功能将不可用。请确保在树莓派上运行且已安装 orvisca。";
const std::string STARTED = "Orvisca 摄像头已成功启动。";
const std::string THREAD_STARTED = "摄像头捕获线程已启动。";
const std::string THREAD_RUNNING = "摄像头捕获线程启动。";

std::vector<std::string> messages(const std::vector<log::Record>& records) {
  std::vector<std::string> texts;
  for (const log::Record& record : records) {
    texts.push_back(record.message);
  }
  return texts;
}

struct UnloadableModuleCase {
  const char* name;
  const char* module_content;  // null: no module file at all
  const char* loader_reason;   // what the warning's failure text says after the module's path
};

class CameraSetupWithoutModule : public ::testing::TestWithParam<UnloadableModuleCase> {};

TEST_P(CameraSetupWithoutModule, WarnsOnceAndRunsWithoutCamera) {
  ScratchDir program_dir;
  if (GetParam().module_content != nullptr) {
    std::ofstream(program_dir.path() / CAMERA_MODULE_FILE) << GetParam().module_content;
  }
  // A media device, so the module itself is tried.
  const std::filesystem::path devices = program_dir.path() / "dev";
  std::filesystem::create_directory(devices);
  std::ofstream(devices / "media0").flush();
  testing_support::LogCapture capture;

  setup_camera(program_dir.path(), devices);

  // The fixed warning, then the loader's reason, so that the log says why.
  const std::vector<log::Record> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::warning);
  EXPECT_EQ(records[0].message, MODULE_MISSING);
  EXPECT_EQ(records[0].failure, "    failure type: labeld::camera::module_missing\n    failure text: " +
                                    (program_dir.path() / CAMERA_MODULE_FILE).string() + ": " +
                                    GetParam().loader_reason);
  EXPECT_FALSE(camera_available());
  EXPECT_EQ(take_latest_frame(), nullptr);
}

INSTANTIATE_TEST_SUITE_P(
    Modules, CameraSetupWithoutModule,
    ::testing::Values(UnloadableModuleCase{"Absent", nullptr,
                                           "cannot open shared object file: No such file or directory"},
                      UnloadableModuleCase{"NotALibrary", "not a shared object", "file too short"}),
    [](const auto& test_case) { return std::string(test_case.param.name); });

// A module that lists no camera fails the set-up with its own text. With no media device
// the module is not even loaded (it would find nothing): the set-up fails the way the
// module fails without cameras, even where one would have worked.
TEST(CameraSetup, NoCameraLogsTheFailureAndRunsWithoutCamera) {
  struct Case {
    const char* what;
    int cameras;
    bool media_device;
    std::string why;
  };
  for (const Case& c : {Case{"module lists none", 0, true, "fake: no camera is listed"},
                        Case{"no media device", 1, false, "no camera is listed"}}) {
    SCOPED_TRACE(c.what);
    FakeCameraDir program_dir;
    program_dir.set_camera_count(c.cameras);
    const ScratchDir no_devices;
    testing_support::LogCapture capture;

    setup_camera(program_dir.path(), c.media_device ? program_dir.devices() : no_devices.path());

    const std::vector<log::Record> records = capture.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].level, Level::error);
    EXPECT_EQ(records[0].message, "Orvisca 摄像头初始化失败: " + c.why + ". 视频流功能将不可用。");
    EXPECT_NE(records[0].failure.find(c.why), std::string::npos) << records[0].failure;
    EXPECT_FALSE(camera_available());
  }
}

TEST(CameraSetup, WorkingCameraStartsCaptureThreadThatPublishesConvertedFrames) {
  FakeCameraDir program_dir;
  testing_support::LogCapture capture;

  setup_camera(program_dir.path(), program_dir.devices());

  EXPECT_TRUE(camera_available());
  ASSERT_NE(testing_support::wait_for_frame(), nullptr);
  program_dir.hold_capture_thread();
  EXPECT_TRUE(testing_support::is_fake_frame(*take_latest_frame(), program_dir.frames_delivered()));

  const std::vector<std::string> texts = messages(capture.records());
  ASSERT_EQ(texts.size(), 3u);
  EXPECT_EQ(texts[0], STARTED);
  // The two thread records come from two threads, in either order.
  EXPECT_TRUE((texts[1] == THREAD_STARTED && texts[2] == THREAD_RUNNING) ||
              (texts[1] == THREAD_RUNNING && texts[2] == THREAD_STARTED))
      << texts[1] << " / " << texts[2];
  for (const log::Record& record : capture.records()) {
    EXPECT_EQ(record.level, Level::info);
  }
}

// The module's own records (what the camera delivers, libcamera's warnings) join the service's
// log at their level, in the order they were made.
TEST(CameraSetup, RecordsOfTheModuleJoinTheServicesLogAtTheirLevel) {
  const struct {
    int module_level;
    Level level;
  } cases[] = {{LABELD_CAMERA_LOG_INFO, Level::info},
               {LABELD_CAMERA_LOG_WARNING, Level::warning},
               {LABELD_CAMERA_LOG_ERROR, Level::error}};
  for (const auto& c : cases) {
    FakeCameraDir program_dir;
    program_dir.hold_captures();
    program_dir.log_at_configure(c.module_level, "fake: the camera delivers frames");
    testing_support::LogCapture capture;

    setup_camera(program_dir.path(), program_dir.devices());

    const std::vector<log::Record> records = capture.records();
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[0], (log::Record{c.level, "fake: the camera delivers frames"}));
    EXPECT_EQ(records[1].message, STARTED);
    // The capture thread announces itself when it gets to run; a slow start must not land in
    // the next case's records.
    ASSERT_TRUE(capture.wait_for(4));
  }
}

// A camera that has gone fails every pass; the log gets the first failure, not one every pass.
TEST(CameraSetup, FailedCapturesAreLoggedOnceAMinuteAndKeepTheLastGoodFrame) {
  FakeCameraDir program_dir;
  setup_camera(program_dir.path(), program_dir.devices());
  ASSERT_NE(testing_support::wait_for_frame(), nullptr);
  testing_support::LogCapture capture;

  program_dir.fail_next_captures(20);
  program_dir.hold_capture_thread();

  const std::vector<log::Record> records = capture.records();
  ASSERT_EQ(records.size(), 1u);
  EXPECT_EQ(records[0].level, Level::error);
  EXPECT_EQ(records[0].message, "摄像头捕获帧失败: fake: capture failed");
  EXPECT_NE(records[0].failure.find("fake: capture failed"), std::string::npos) << records[0].failure;
  const std::shared_ptr<const CameraFrame> kept = take_latest_frame();
  ASSERT_NE(kept, nullptr);
  EXPECT_TRUE(testing_support::is_fake_frame(*kept, program_dir.frames_delivered()));
}

}  // namespace
}  // namespace labeld::camera
