#include "print_queue/printer_worker.hpp"

#include <cerrno>
#include <exception>
#include <optional>
#include <string>

#include "log/log.hpp"
#include "print_queue/device_file.hpp"
#include "print_queue/job_outcome.hpp"
#include "print_queue/printer_queue.hpp"

namespace labeld::print_queue {
namespace {

bool has_error_number(const std::exception& failure, int error_number) {
  const auto* os_error = dynamic_cast<const OsError*>(&failure);
  return os_error != nullptr && os_error->error_number() == error_number;
}

bool access_denied(const std::exception& failure) {
  return has_error_number(failure, EACCES) || has_error_number(failure, EPERM);
}

// What keeps a job from the printer, as its task shows it; nothing when it was printed.
using JobFailure = std::optional<std::string>;

// Opens the device for appending and closes it again without writing, so a device the
// service may not use is reported before the real write truncates anything.
JobFailure probe_device(const std::string& device) {
  try {
    DeviceFile f_check(device, DeviceFile::Mode::append);
    log::info("成功以追加二进制模式打开 '" + device + "' (权限检查)。");
    f_check.close();
    return std::nullopt;
  } catch (const std::exception& e) {
    if (access_denied(e)) {
      log::error("❌ 打印出错: 没有权限访问打印机设备 '" + device + "'。请确保运行用户有权限。");
    } else {
      log::error("❌ 尝试打开 '" + device + "' 进行权限检查时发生其他错误: " + e.what());
    }
    return e.what();
  }
}

JobFailure write_to_device(const std::string& device, const std::string& command_bytes) {
  try {
    DeviceFile f(device, DeviceFile::Mode::truncate);
    f.write_all(command_bytes);
    f.close();
    log::info("✅ WYSIWYG 打印完成。");
    return std::nullopt;
  } catch (const std::exception& e) {
    if (has_error_number(e, ENOENT)) {
      log::error("❌ 打印出错: 打印机设备 '" + device + "' 未找到（再次检查）。");
    } else if (access_denied(e)) {
      log::error("❌ 打印出错: 没有权限访问打印机设备 '" + device + "'（再次检查）。");
    } else {
      log::error(std::string("❌ 写入打印机时发生未知错误: ") + e.what());
    }
    return e.what();
  }
}

JobFailure print_wysiwyg_job(const PrintJob& job, const std::string& device) {
  if (!job.command_bytes || job.command_bytes->empty()) {
    log::error("WYSIWYG 打印任务缺少 'command_bytes'。");
    return "the job holds no printer program";
  }
  log::info("🖨️ 开始 WYSIWYG 打印任务...");
  log::info("检查打印机设备 '" + device + "'...");
  if (!path_exists(device)) {
    log::error("❌ 打印出错: 打印机设备 '" + device + "' 不存在。请检查设备是否连接或驱动是否安装。");
    return missing_device_description(device);
  }
  if (JobFailure failure = probe_device(device)) return failure;
  return write_to_device(device, *job.command_bytes);
}

// A failure to keep the outcome does not touch the job, which is over.
void keep_outcome(const std::string& task_dir, const JobFailure& failure) {
  try {
    record_job_outcome(task_dir, failure);
  } catch (const std::exception& e) {
    log::warning("The outcome of the print of " + task_dir + " could not be kept: " + e.what());
  }
}

// Legacy image jobs predate the TSPL path; they are acknowledged in the log and dropped.
// The two warnings are the texts the log has always carried for such a job, names of code
// that exists nowhere in this program included: kept word for word, as readers of the log
// match them. Nothing here can fail but the log, which never throws.
void log_legacy_job(const PrintJob& job) {
  log::info("🖨️ 开始打印旧类型任务: " + job.image_path.value_or("未知路径"));
  log::warning("旧的图像打印逻辑（default_image_print）在此示例中未完全实现。");
  log::warning("请确保 print_utils.print_image_scaled 及其参数被正确调用。");
}

}  // namespace

void printer_worker(const std::string& device) {
  log::info("打印工作线程已启动，等待任务。");
  for (;;) {
    const QueueItem job = print_job_queue.take();
    if (!job) {
      log::info("打印工作线程收到停止信号，正在退出。");
      return;
    }
    const std::string job_type = job->job_type.value_or(std::string(DEFAULT_IMAGE_PRINT));
    try {
      if (job_type == WYSIWYG_PRINT) {
        const JobFailure failure = print_wysiwyg_job(*job, device);
        if (job->task_dir) keep_outcome(*job->task_dir, failure);
      } else if (job_type == DEFAULT_IMAGE_PRINT) {
        log_legacy_job(*job);
      } else {
        log::warning("收到未知类型的打印任务: " + job_type);
      }
    } catch (const std::exception& e) {
      log::error_with_failure(std::string("❌ 打印任务处理中发生未预期错误: ") + e.what(), e);
    }
    print_job_queue.mark_done();
  }
}

}  // namespace labeld::print_queue
