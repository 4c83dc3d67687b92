/*
 * Tests the print worker against a device file in a scratch folder, with the log captured. The
 * cases cover the check made before queueing, printer_worker writing each WYSIWYG job's bytes to
 * the device and logging each stage, and the outcome file kept with each job's task. They also
 * cover the worker's recovery after failing jobs and devices, and the start and stop wrappers
 * around its thread. The worker shares the global print_job_queue with the tests, so each case
 * notes unfinished() first and expects one more at the end, for the stop signal that is taken but
 * never marked done.
 */
#include "print_queue/printer_worker.hpp"

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "print_queue/device_file.hpp"
#include "print_queue/printer_queue.hpp"
#include "print_queue/worker_thread.hpp"
#include "support/log_capture.hpp"
#include "support/scratch_dir.hpp"

namespace labeld::print_queue {
namespace {

using log::Level;
using log::Record;
using testing_support::read_file;
using testing_support::ScratchDir;
using testing_support::write_file;
namespace fs = std::filesystem;

// Raw bytes as a renderer makes them: CR LF, a NUL and bytes above 127 must all survive.
const std::string PROGRAM("SIZE 40.0 mm,30.0 mm\r\nCLS\r\nBITMAP 0,0,2,1,1,\xff\x00\r\nPRINT 1\r\n", 49);

// Wraps bytes as a WYSIWYG job; by default the bytes are PROGRAM.
PrintJob printable(std::string bytes = PROGRAM) {
  return PrintJob{.command_bytes = std::move(bytes), .job_type = std::string(WYSIWYG_PRINT)};
}

const Record WORKER_STARTED{Level::info, "打印工作线程已启动，等待任务。"};
const Record WORKER_STOPPED{Level::info, "打印工作线程收到停止信号，正在退出。"};

// These are the four info records of one successful WYSIWYG print on `device`, and the wait counts
// below rely on that number four.
std::vector<Record> printed_on(const std::string& device) {
  return {
      {Level::info, "🖨️ 开始 WYSIWYG 打印任务..."},
      {Level::info, "检查打印机设备 '" + device + "'..."},
      {Level::info, "成功以追加二进制模式打开 '" + device + "' (权限检查)。"},
      {Level::info, "✅ WYSIWYG 打印完成。"},
  };
}

// Concatenates the record lists in order, building one expected log.
std::vector<Record> joined(std::initializer_list<std::vector<Record>> parts) {
  std::vector<Record> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

// A device inside a scratch folder for the worker, and the log captured.
class PrinterDeviceTest : public ::testing::Test {
 protected:
  // Each test starts with an empty device file, so read_file sees only what the worker wrote.
  void SetUp() override { write_file(device_, ""); }

  ScratchDir scratch_;
  const fs::path device_ = scratch_.path() / "lp0";
  testing_support::LogCapture capture_;
};

// The check a print makes before it queues: it never waits on the device and never creates
// one; a FIFO nobody reads yet is a device that will take the job in its turn.
TEST_F(PrinterDeviceTest, CheckBeforeQueueingNamesAMissingOrUnwritableDeviceWithoutWaiting) {
  // A regular file passes the check. The FIFO made next has no reader, and the check must still
  // return instead of blocking.
  EXPECT_NO_THROW(check_printer_device(device_.string()));
  const fs::path fifo = scratch_.path() / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  EXPECT_NO_THROW(check_printer_device(fifo.string()));

  // Returns the failure's text, or 'no failure' when the check passes, so each case compares a
  // single string.
  const auto failure_of = [](const fs::path& device) {
    try {
      check_printer_device(device.string());
    } catch (const std::runtime_error& failure) {
      return std::string(failure.what());
    }
    return std::string("no failure");
  };
  const fs::path missing = scratch_.path() / "usb" / "lp0";
  EXPECT_EQ(failure_of(missing),
            "the printer device '" + missing.string() + "' does not exist; is the printer connected?");
  EXPECT_FALSE(fs::exists(missing));
  // A directory exists but cannot be opened for writing, and the text carries errno 21 in the
  // '[Errno N] text: path' form.
  EXPECT_EQ(failure_of(scratch_.path()), "the printer device '" + scratch_.path().string() +
                                             "' cannot be opened for writing: [Errno 21] Is a directory: '" +
                                             scratch_.path().string() + "'");
  // Checking the regular device wrote nothing into it.
  EXPECT_EQ(read_file(device_), "");
}

// Runs printer_worker on a thread of the test's own.
class PrinterWorkerTest : public PrinterDeviceTest {
 protected:
  void SetUp() override {
    PrinterDeviceTest::SetUp();
    // The queue is global and may still count items from earlier tests, so every count is compared
    // against this baseline.
    unfinished_before_ = print_job_queue.unfinished();
    worker_ = std::thread(printer_worker, device_.string());
  }
  void TearDown() override {
    // A test that already stopped the worker leaves it unjoinable; any other is stopped here, so
    // no worker outlives its test.
    if (worker_.joinable()) stop_worker();
  }
  void stop_worker() {
    // Put after the test's jobs, the stop signal is taken only once they have all been handled, so
    // join returns after every one of them.
    print_job_queue.put(std::nullopt);
    worker_.join();
  }
  // Jobs marked done leave nothing behind but the stop signal, which is never marked.
  void expect_every_job_marked_done_once() const { EXPECT_EQ(print_job_queue.unfinished(), unfinished_before_ + 1); }

  std::size_t unfinished_before_ = 0;
  std::thread worker_;
};

TEST_F(PrinterWorkerTest, PrintableJobsReplaceTheDeviceContentByteForByte) {
  write_file(device_, "left over from something else, longer than the program");
  // A 1 MiB program is printed first and PROGRAM second, and the device ends up holding exactly
  // PROGRAM, so each job replaces the content, even when a longer leftover was there.
  const std::string large(1 << 20, '\x5a');

  print_job_queue.put(printable(large));
  print_job_queue.put(printable());
  stop_worker();

  EXPECT_EQ(read_file(device_), PROGRAM);
  EXPECT_EQ(capture_.records(), joined({{WORKER_STARTED}, printed_on(device_), printed_on(device_), {WORKER_STOPPED}}));
  expect_every_job_marked_done_once();
}

// Each job of a history task leaves what became of it in the task's folder: a job the printer
// refused says why, and a later job that prints replaces that.
TEST_F(PrinterWorkerTest, KeepsEachJobsOutcomeWithItsTask) {
  const fs::path task = scratch_.path() / "wysiwyg_20250101_120000";
  fs::create_directories(task);
  const fs::path outcome = task / "print_outcome.json";
  PrintJob job = printable();
  // Every put below reuses this same job, so each outcome overwrites the one in the same folder.
  job.task_dir = task.string();
  // The outcome is written once the job's last log line is out.
  const auto holds = [&](const std::string& expected) {
    // The outcome file is written on the worker's thread, so this polls up to 1000 times at 5 ms
    // each, about five seconds, until the file matches.
    for (int attempt = 0; attempt < 1000 && read_file(outcome) != expected; ++attempt) {
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return read_file(outcome) == expected;
  };

  print_job_queue.put(job);
  EXPECT_TRUE(holds("{\n  \"outcome\": \"printed\"\n}"));

  // A device on a full file system takes the open but not the bytes.
  fs::remove(device_);
  fs::create_symlink("/dev/full", device_);
  print_job_queue.put(job);
  // The failed outcome replaces the printed one and adds the reason, errno 28 in the '[Errno N]
  // text' form.
  EXPECT_TRUE(holds("{\n  \"outcome\": \"failed\",\n  \"reason\": \"[Errno 28] No space left on device\"\n}"));

  fs::remove(device_);
  print_job_queue.put(job);
  // With the device gone, the reason is the same text that check_printer_device gives.
  EXPECT_TRUE(holds("{\n  \"outcome\": \"failed\",\n  \"reason\": \"the printer device '" + device_.string() +
                    "' does not exist; is the printer connected?\"\n}"));

  // A task folder that is gone costs the worker a warning, nothing more.
  fs::remove_all(task);
  write_file(device_, "");
  print_job_queue.put(job);
  // The first job's outcome cannot be written because its folder is gone; this plain job printing
  // afterwards shows that the worker went on.
  print_job_queue.put(printable());
  stop_worker();
  EXPECT_EQ(read_file(device_), PROGRAM);
  expect_every_job_marked_done_once();
  // Recording the outcome did not recreate the folder.
  EXPECT_FALSE(fs::exists(task));
}

TEST_F(PrinterWorkerTest, TenFailuresInARowThenTheEleventhJobPrints) {
  fs::remove(device_);
  // Each of the ten jobs on a missing device logs a start, a check and an error, so 1 + 10 × 3 =
  // 31 records, counting the worker's start, must arrive before the device is written again.
  for (int i = 0; i < 10; ++i) print_job_queue.put(printable());
  ASSERT_TRUE(capture_.wait_for(1 + 10 * 3));

  write_file(device_, "");
  print_job_queue.put(printable());
  stop_worker();

  const std::vector<Record> records = capture_.records();
  // There are exactly ten errors, one per failed job, and the last five records are the successful
  // print's four plus the stop.
  EXPECT_EQ(std::count_if(records.begin(), records.end(), [](const Record& r) { return r.level == Level::error; }), 10);
  EXPECT_EQ(std::vector<Record>(records.end() - 5, records.end()), joined({printed_on(device_), {WORKER_STOPPED}}));
  EXPECT_EQ(read_file(device_), PROGRAM);
  expect_every_job_marked_done_once();
}

enum class Device {
  untouched,  // a path nothing has created; the job must not create it either
  // A path whose parent folder does not exist.
  missing_folder,
  // The scratch folder itself, which exists but is no regular file.
  folder,
  full,  // a device that refuses every write
  // A regular file carrying the immutable flag.
  immutable,
};

struct FailureCase {
  std::string name;
  PrintJob job;
  Device device;
  // Builds the expected records from the path the worker was given, which is the plug link and not
  // the link's target.
  std::function<std::vector<Record>(const std::string& device)> records;
};

void PrintTo(const FailureCase& failure_case, std::ostream* out) { *out << failure_case.name; }

// Sets the flag that makes a file refuse writing even to root, which ignores file modes.
bool make_immutable(const fs::path& file, bool immutable) {
  // The descriptor is opened read-only, since the flag ioctls do not need write access.
  const int fd = ::open(file.c_str(), O_RDONLY);
  if (fd < 0) return false;
  int flags = 0;
  // GETFLAGS and then SETFLAGS change only the immutable bit and leave the file's other flags as
  // they were; the result is false if either call fails, for example on a file system without
  // these flags.
  bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
  flags = immutable ? flags | FS_IMMUTABLE_FL : flags & ~FS_IMMUTABLE_FL;
  done = done && ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
  ::close(fd);
  return done;
}

// The worker keeps its device path for life, so it is given a link whose target the test
// swaps from a failing device to the working one.
class FailingJobTest : public PrinterDeviceTest, public ::testing::WithParamInterface<FailureCase> {
 protected:
  void TearDown() override {
    // The flag is cleared again, since an immutable file cannot be removed along with the scratch
    // folder.
    if (!immutable_.empty()) make_immutable(immutable_, false);
  }

  void plug_in(const fs::path& target) {
    // The old link is removed first; fs::remove returns false without throwing when there is no
    // link yet.
    fs::remove(plug_);
    fs::create_symlink(target, plug_);
  }

  std::string prepare(Device device) {
    switch (device) {
      case Device::untouched:
        return (scratch_.path() / "lp-untouched").string();
      case Device::missing_folder:
        return (scratch_.path() / "usb" / "lp0").string();
      case Device::folder:
        return scratch_.path().string();
      case Device::full:
        return "/dev/full";
      case Device::immutable:
        immutable_ = scratch_.path() / "lp-immutable";
        write_file(immutable_, "");
        // If the flag cannot be set, immutable_ is cleared, and the test reads that as the signal
        // to skip.
        if (!make_immutable(immutable_, true)) immutable_.clear();
        return immutable_.string();
    }
    return {};
  }

  const fs::path plug_ = scratch_.path() / "plug";
  fs::path immutable_;
};

TEST_P(FailingJobTest, IsLoggedAndTheWorkerPrintsTheNextJob) {
  const FailureCase& c = GetParam();
  const std::string failing_device = prepare(c.device);
  if (c.device == Device::immutable && immutable_.empty()) {
    GTEST_SKIP() << "this file system cannot mark a file immutable";
  }
  plug_in(failing_device);
  const std::size_t unfinished_before = print_job_queue.unfinished();
  // The expected records are built for the plug path, because that is the name the worker logs.
  const std::vector<Record> failure_records = c.records(plug_.string());

  std::thread worker(printer_worker, plug_.string());
  print_job_queue.put(c.job);
  // Waiting for the worker's start record and every failure record makes sure the failing job is
  // over before the link is swapped to the working device.
  ASSERT_TRUE(capture_.wait_for(1 + failure_records.size()));
  plug_in(device_);
  print_job_queue.put(printable());
  print_job_queue.put(std::nullopt);
  worker.join();

  // The bad job logs only its expected records, and the next job then prints through the same plug
  // as usual.
  EXPECT_EQ(capture_.records(), joined({{WORKER_STARTED}, failure_records, printed_on(plug_), {WORKER_STOPPED}}));
  EXPECT_EQ(read_file(device_), PROGRAM);
  EXPECT_EQ(print_job_queue.unfinished(), unfinished_before + 1);
  // Only the untouched case offers a path that the job could have created.
  if (c.device == Device::untouched) {
    EXPECT_FALSE(fs::exists(failing_device));
  }
}

// The two records every WYSIWYG job logs before its device check, followed by that check's
// outcome.
std::vector<Record> checked(const std::string& device, Record failure) {
  return {{Level::info, "🖨️ 开始 WYSIWYG 打印任务..."},
          {Level::info, "检查打印机设备 '" + device + "'..."},
          failure};
}

// Empty or absent command_bytes end the job with this single error, before any device check.
const std::vector<Record> MISSING_BYTES = {{Level::error, "WYSIWYG 打印任务缺少 'command_bytes'。"}};

// A job whose type is not WYSIWYG is treated as a legacy image job and logs three records that
// name the image path. A job with no image_path gets a fixed text in the path's place, and nothing
// reaches the device.
std::vector<Record> legacy(const std::string& image_path) {
  return {
      {Level::info, "🖨️ 开始打印旧类型任务: " + image_path},
      {Level::warning, "旧的图像打印逻辑（default_image_print）在此示例中未完全实现。"},
      {Level::warning, "请确保 print_utils.print_image_scaled 及其参数被正确调用。"},
  };
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailingJobTest,
    ::testing::Values(
        FailureCase{"EmptyCommandBytes", printable(""), Device::untouched,
                    [](const std::string&) { return MISSING_BYTES; }},
        FailureCase{"AbsentCommandBytes", PrintJob{.job_type = std::string(WYSIWYG_PRINT)}, Device::untouched,
                    [](const std::string&) { return MISSING_BYTES; }},
        FailureCase{"JobWithoutTypeIsALegacyJob", PrintJob{.command_bytes = PROGRAM}, Device::untouched,
                    [](const std::string&) { return legacy("未知路径"); }},
        FailureCase{"LegacyJobNamesItsPicture",
                    PrintJob{.job_type = std::string(DEFAULT_IMAGE_PRINT), .image_path = "static/uploads/cat.png"},
                    Device::untouched, [](const std::string&) { return legacy("static/uploads/cat.png"); }},
        FailureCase{"JobTypeIsComparedAsExactText", PrintJob{.command_bytes = PROGRAM, .job_type = "WYSIWYG_PRINT"},
                    Device::untouched,
                    [](const std::string&) {
                      // 'WYSIWYG_PRINT' does not match the WYSIWYG_PRINT constant's value, so the
                      // job counts as an unknown type: one warning, and nothing is printed.
                      return std::vector<Record>{{Level::warning, "收到未知类型的打印任务: WYSIWYG_PRINT"}};
                    }},
        FailureCase{"DeviceMissing", printable(), Device::missing_folder,
                    [](const std::string& device) {
                      return checked(device, {Level::error, "❌ 打印出错: 打印机设备 '" + device +
                                                                "' 不存在。请检查设备是否连接或驱动是否安装。"});
                    }},
        FailureCase{"DeviceIsAFolder", printable(), Device::folder,
                    [](const std::string& device) {
                      // A folder fails the probe open with errno 21, which is logged under its own
                      // message.
                      return checked(device, {Level::error, "❌ 尝试打开 '" + device +
                                                                "' 进行权限检查时发生其他错误: [Errno 21] Is a "
                                                                "directory: '" +
                                                                device + "'"});
                    }},
        FailureCase{"DeviceAccessDenied", printable(), Device::immutable,
                    [](const std::string& device) {
                      // The immutable file's failed open is logged with the access-denied message.
                      return checked(device, {Level::error, "❌ 打印出错: 没有权限访问打印机设备 '" + device +
                                                                "'。请确保运行用户有权限。"});
                    }},
        FailureCase{
            "DeviceRefusesTheWrite", printable(), Device::full,
            [](const std::string& device) {
              // /dev/full passes the probe open, so this case logs the open record too before the
              // write fails with errno 28.
              std::vector<Record> records =
                  checked(device, {Level::info, "成功以追加二进制模式打开 '" + device + "' (权限检查)。"});
              records.push_back({Level::error, "❌ 写入打印机时发生未知错误: [Errno 28] No space left on device"});
              return records;
            }}),
    [](const ::testing::TestParamInfo<FailureCase>& param_info) { return param_info.param.name; });

// Drives the real start and stop; each test leaves no worker behind.
class WorkerThreadTest : public PrinterDeviceTest {};

const Record STARTING{Level::info, "正在启动打印工作线程..."};
const Record STARTED{Level::info, "打印工作线程已启动。"};
const Record SENDING_STOP{Level::info, "发送停止信号到打印工作线程..."};
const Record STOPPED{Level::info, "打印工作线程已停止。"};

// The start's own last line and the new worker's first come from two threads.
void expect_start_records(const std::vector<Record>& records) {
  // The start logs exactly these three records, and no others.
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0], STARTING);
  EXPECT_TRUE((records[1] == STARTED && records[2] == WORKER_STARTED) ||
              (records[1] == WORKER_STARTED && records[2] == STARTED));
}

TEST_F(WorkerThreadTest, StartAndStopAnnounceThemselvesAndTheWorkerEnds) {
  const std::size_t unfinished_before = print_job_queue.unfinished();
  // start_printer_worker can return before the worker logs its first record, so the test waits for
  // all three records.
  start_printer_worker(device_.string());
  ASSERT_TRUE(capture_.wait_for(3));
  expect_start_records(capture_.records());

  stop_printer_worker();
  const std::vector<Record> records = capture_.records();
  // After the start records come stop's send, the worker's exit and stop's own end, in that order,
  // since stop waits for the worker.
  EXPECT_EQ(std::vector<Record>(records.begin() + 3, records.end()),
            (std::vector<Record>{SENDING_STOP, WORKER_STOPPED, STOPPED}));
  EXPECT_EQ(print_job_queue.unfinished(), unfinished_before + 1) << "only the taken stop signal stays counted";
}

TEST_F(WorkerThreadTest, SecondStartWhileRunningOnlySaysSo) {
  start_printer_worker(device_.string());
  ASSERT_TRUE(capture_.wait_for(3));
  // The second start adds only its one record, and the single stop below still ends the worker.
  start_printer_worker(device_.string());
  const std::vector<Record> records = capture_.records();
  EXPECT_EQ(std::vector<Record>(records.begin() + 3, records.end()),
            (std::vector<Record>{{Level::info, "打印工作线程已在运行中。"}}));
  stop_printer_worker();
}

TEST_F(WorkerThreadTest, StopWithoutALiveWorkerLogsAndQueuesNothing) {
  const std::size_t unfinished_before = print_job_queue.unfinished();
  // With no worker, stop neither logs nor queues a stop signal, so unfinished stays unchanged.
  stop_printer_worker();
  EXPECT_TRUE(capture_.records().empty());
  EXPECT_EQ(print_job_queue.unfinished(), unfinished_before);

  start_printer_worker(device_.string());
  stop_printer_worker();
  const std::size_t records_after_stop = capture_.records().size();
  // A stop after a completed stop is just as silent, and only the one stop signal that was really
  // sent stays counted.
  stop_printer_worker();
  EXPECT_EQ(capture_.records().size(), records_after_stop);
  EXPECT_EQ(print_job_queue.unfinished(), unfinished_before + 1);
}

TEST_F(WorkerThreadTest, StartAfterStopRunsANewWorker) {
  start_printer_worker(device_.string());
  stop_printer_worker();
  const std::size_t before_restart = capture_.records().size();

  start_printer_worker(device_.string());
  // The new start logs the same three records after everything from the first run.
  ASSERT_TRUE(capture_.wait_for(before_restart + 3));
  std::vector<Record> records = capture_.records();
  expect_start_records(std::vector<Record>(records.begin() + static_cast<long>(before_restart), records.end()));

  print_job_queue.put(printable());
  // Four more records mean the job printed before the stop was sent.
  ASSERT_TRUE(capture_.wait_for(before_restart + 3 + 4));
  stop_printer_worker();
  EXPECT_EQ(read_file(device_), PROGRAM);
}

TEST_F(WorkerThreadTest, StopGivesUpAfterItsTimeOutWhileTheDeviceBlocks) {
  // Opening a FIFO for writing blocks until a reader comes.
  const fs::path fifo = scratch_.path() / "blocking-lp0";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0666), 0);
  start_printer_worker(fifo.string());
  print_job_queue.put(printable());
  // Three start records come first, then the job's start and check records; the open that follows
  // blocks, because the FIFO has no reader.
  ASSERT_TRUE(capture_.wait_for(3 + 2));  // the worker is now in the probe's open

  const auto stop_asked = std::chrono::steady_clock::now();
  // Stop waits out its 300 ms, logs a warning and returns, leaving the worker still blocked.
  stop_printer_worker(std::chrono::milliseconds(300));
  EXPECT_GE(std::chrono::steady_clock::now() - stop_asked, std::chrono::milliseconds(300));
  std::vector<Record> records = capture_.records();
  EXPECT_EQ(std::vector<Record>(records.begin() + 5, records.end()),
            (std::vector<Record>{SENDING_STOP, {Level::warning, "打印工作线程在超时时间内未能停止。"}}));
  stop_printer_worker();  // the slot was cleared: nothing more happens
  // Seven records: three for the start, two for the job, plus the send and the warning.
  EXPECT_EQ(capture_.records().size(), 7u);

  // Let the old worker finish its job; it then takes the stop signal that is still queued.
  const int reader = ::open(fifo.c_str(), O_RDONLY | O_NONBLOCK);
  ASSERT_GE(reader, 0);
  // Once a reader has the FIFO open, the worker's open goes through; it finishes the job and then
  // takes the stop signal still queued, which adds three records.
  ASSERT_TRUE(capture_.wait_for(7 + 3));
  records = capture_.records();
  EXPECT_EQ(std::vector<Record>(records.begin() + 7, records.end()),
            (std::vector<Record>{{Level::info, "成功以追加二进制模式打开 '" + fifo.string() + "' (权限检查)。"},
                                 {Level::info, "✅ WYSIWYG 打印完成。"},
                                 WORKER_STOPPED}));
  // One byte more than PROGRAM is asked for, so a read that returns exactly PROGRAM's size shows
  // nothing else was written.
  std::string received(PROGRAM.size() + 1, '\0');
  EXPECT_EQ(::read(reader, received.data(), received.size()), static_cast<ssize_t>(PROGRAM.size()));
  received.resize(PROGRAM.size());
  EXPECT_EQ(received, PROGRAM);
  ::close(reader);
}

}  // namespace
}  // namespace labeld::print_queue
