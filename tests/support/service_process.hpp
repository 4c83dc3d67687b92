#pragma once
// Runs the built service as its users do: a fresh copy of the program directory as working
// directory, port 5000, and, unless a test says otherwise, a private /dev/usb whose lp0 is a
// regular file so that printed jobs can be read back.

#include <sys/resource.h>
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "support/scratch_dir.hpp"

namespace labeld::testing_support {

inline constexpr const char* TEST_PASSWORD = "correct horse 7";

// A whole request carrying the login of a test's service; a body is sent as JSON.
std::string authorised_request(std::string_view method, std::string_view target, std::string_view body = {});

struct ServiceOptions {
  // Mount a private tmpfs on /dev/usb holding an empty regular file lp0.
  bool printer_file = true;
  // With printer_file: make lp0 a FIFO instead, so that a test reading printer_device_path()
  // sees every job; a regular file only keeps the last one.
  bool printer_fifo = false;
  // With printer_file: give the service a private /dev that also holds a media device, as
  // a board with a camera has, so that a camera module in its folder is loaded.
  bool media_device = false;
  // Environment for the service; LABELD_ADMIN_PASSWORD defaults to TEST_PASSWORD.
  std::map<std::string, std::string> env = {{"LABELD_ADMIN_PASSWORD", TEST_PASSWORD}};
  // Wait until port 5000 accepts connections before returning from the constructor.
  bool wait_until_serving = true;
  // Extra set-up run in the service's working directory before it starts.
  std::string prepare_shell;
  // The open-file limit the service is started with (soft, hard), as a service manager
  // would set it; the test's own otherwise.
  std::optional<std::pair<rlim_t, rlim_t>> open_file_limit;
  // Run the service on this many of the CPUs the test may use, as on a board with that
  // many cores; on all of them when unset.
  std::optional<int> cpus;
  // The cgroup.procs file of a control group the service joins before it starts, as a
  // service manager puts it in its unit's group.
  std::filesystem::path cgroup_procs;
};

class ServiceProcess {
 public:
  explicit ServiceProcess(ServiceOptions options = {});
  ~ServiceProcess();
  ServiceProcess(const ServiceProcess&) = delete;
  ServiceProcess& operator=(const ServiceProcess&) = delete;

  // The working directory, a copy of the program directory.
  const std::filesystem::path& work_dir() const { return work_dir_; }
  // The service's process id, or -1 once it has ended.
  pid_t pid() const { return pid_; }
  // The service's /dev/usb/lp0 as seen from outside its mount namespace.
  std::filesystem::path printer_device_path() const;
  std::string log_file() const;
  std::string standard_output() const;
  std::string standard_error() const;
  // What the service wrote to its /dev/usb/lp0 (empty without the private printer file).
  std::string printed_bytes() const;

  // Waits until `needle` appears in the log file.
  bool wait_for_log(std::string_view needle, std::chrono::milliseconds timeout = std::chrono::seconds(10)) const;
  // Sends `signal` and waits for the exit; returns the exit status (128 + n for a signal).
  int stop(int signal = 2 /* SIGINT */);
  // Waits for the process to end by itself; returns its exit status or -1 on time-out.
  int wait_exit(std::chrono::milliseconds timeout);
  bool running() const { return pid_ > 0; }
  // Starts the service again in the same working directory, with what the previous run left
  // there (history, log, password file), after stopping it if it still runs.
  void restart();

 private:
  void start();

  ServiceOptions options_;
  // Owned by a member, so that a constructor that throws (port taken, a failed set-up)
  // removes it too: the destructor runs only for a service that started.
  ScratchDir root_;
  std::filesystem::path work_dir_;
  pid_t pid_ = -1;
  int exit_status_ = -1;
};

// Copies the content the build puts into the program directory `from` to `to`, leaving out
// whatever a run of the service left there (history, uploads, log, password file).
void copy_program_dir(const std::filesystem::path& from, const std::filesystem::path& to);

// A size line of /proc/<pid>/status in KiB ("VmRSS" now, "VmHWM" at its peak), 0 when it
// cannot be read.
long process_status_kib(pid_t pid, std::string_view field);

// Brings the peak resident size (VmHWM) of `pid` down to its resident size now, so that
// the next peak measures what came after.
void reset_peak_resident(pid_t pid);

}  // namespace labeld::testing_support
