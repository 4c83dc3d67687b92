/*
 * Runs the built service as a child process for end-to-end tests. The constructor copies the
 * program directory into a scratch folder, runs prepare_shell there and calls start. start forks;
 * the child sets its output, environment, limits, CPUs and cgroup, then execs the service, wrapped
 * in unshare when it gets a private /dev/usb. The parent polls port 5000 until an OPTIONS request
 * gets 200. pid_ holds the child until wait_exit or a failed start reaps it and sets -1.
 */
#include "support/service_process.hpp"

#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <stdexcept>
#include <thread>
#include <utility>
#include <vector>

#include "support/http_client.hpp"

namespace labeld::testing_support {
namespace {

namespace fs = std::filesystem;

// Anything that accepts a connection on port 5000, whether it speaks HTTP or not.
bool port_taken() {
  try {
    // Any return from send_raw counts as a listener; an exception counts as none.
    send_raw({}, 5000, std::chrono::milliseconds(0));
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

bool port_open() {
  try {
    // A request the server answers without login and without side effects.
    return send_raw("OPTIONS / HTTP/1.1\r\nHost: x\r\n\r\n", 5000, std::chrono::seconds(2)).status == 200;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string authorised_request(std::string_view method, std::string_view target, std::string_view body) {
  std::vector<std::pair<std::string, std::string>> headers{{"Authorization", basic_auth("admin", TEST_PASSWORD)}};
  if (!body.empty()) headers.emplace_back("Content-Type", "application/json");
  return make_request(method, target, headers, body);
}

void copy_program_dir(const fs::path& from, const fs::path& to) {
  const std::string command = "'" LABELD_COPY_PROGRAM_DIR "' '" + from.string() + "' '" + to.string() + "'";
  if (std::system(command.c_str()) != 0) throw std::runtime_error("copying the program directory failed: " + command);
}

long process_status_kib(pid_t pid, std::string_view field) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  const std::string prefix = std::string(field) + ":";
  std::string line;
  while (std::getline(status, line)) {
    // atol skips the spaces and stops at the unit, e.g. "VmRSS:     1234 kB" gives 1234.
    if (line.starts_with(prefix)) return std::atol(line.c_str() + prefix.size());
  }
  return 0;
}

void reset_peak_resident(pid_t pid) { std::ofstream("/proc/" + std::to_string(pid) + "/clear_refs") << "5"; }

ServiceProcess::ServiceProcess(ServiceOptions options)
    : options_(std::move(options)), root_("labeld-e2e-"), work_dir_(root_.path() / "app") {
  copy_program_dir(LABELD_APP_DIR, work_dir_);
  if (!options_.prepare_shell.empty()) {
    const std::string command = "cd '" + work_dir_.string() + "' && " + options_.prepare_shell;
    if (std::system(command.c_str()) != 0) throw std::runtime_error("prepare_shell failed: " + command);
  }
  start();
}

void ServiceProcess::restart() {
  // stop reaps the old process and sets pid_ to -1 before start forks again; SIGKILL skips any
  // orderly shutdown.
  if (pid_ > 0) stop(SIGKILL);
  start();
}

void ServiceProcess::start() {
  // Waiting for a port that another program holds would take its answers for the service's,
  // and the tests would fail in puzzling ways (its password is not theirs). A test that starts
  // a second service on purpose does not wait.
  if (options_.wait_until_serving && port_taken()) {
    throw std::runtime_error(
        "port 5000 is taken by another program (a `make run`?): stop it, or run the tests as root, "
        "where they get a network of their own");
  }
  const std::string executable = (work_dir_ / "labeld").string();
  std::vector<std::string> argv;
  if (options_.printer_file) {
    const std::string make_device = options_.printer_fifo ? "mkfifo /dev/usb/lp0" : ": > /dev/usb/lp0";
    std::string with_media_device;
    if (options_.media_device) {
      // The basic nodes and the printer folder, plus media0, on a tmpfs laid over /dev.
      const std::string dev = (root_.path() / "dev").string();
      // The private lp0 is bound into the new /dev before --rbind lays that /dev, with its
      // submounts, over /dev, so the service still finds its printer there.
      with_media_device = " && mkdir -p '" + dev + "' && mount -t tmpfs tmpfs '" + dev + "' && cp -a /dev/null " +
                          "/dev/zero /dev/random /dev/urandom '" + dev + "/' && mkdir '" + dev + "/usb' && " +
                          "mount --bind /dev/usb '" + dev + "/usb' && : > '" + dev + "/media0' && mount --rbind '" +
                          dev + "' /dev";
    }
    // unshare gives sh a private mount namespace, so its mounts never reach the test's /dev. sh -c
    // puts the argument after the script into $0, so exec "$0" replaces the shell with the service
    // under the same pid.
    argv = {"unshare",
            "--mount",
            "--propagation",
            "private",
            "sh",
            "-c",
            "mount -t tmpfs tmpfs /dev/usb && " + make_device + with_media_device + " && exec \"$0\"",
            executable};
    // The child mounts on /dev/usb, which must exist as a directory; this does nothing when it
    // already does.
    fs::create_directories("/dev/usb");
  } else {
    argv = {executable};
  }

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    // Codes 124 to 127 tell which step of the child failed before the service ran: 126 chdir, 125
    // the open-file limit, 124 CPUs or cgroup, 127 exec.
    if (::chdir(work_dir_.c_str()) != 0) ::_exit(126);
    // Appended, so a restarted service keeps what the previous run wrote.
    const int out = ::open((root_.path() / "stdout").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    const int err = ::open((root_.path() / "stderr").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0644);
    ::dup2(out, 1);
    ::dup2(err, 2);
    ::unsetenv("LABELD_ADMIN_PASSWORD");
    ::unsetenv("LABELD_SECRET_KEY");
    // These are set after the two unsetenv calls, so the service sees those variables only when
    // env names them; an env without LABELD_ADMIN_PASSWORD starts it without one.
    for (const auto& [name, value] : options_.env) ::setenv(name.c_str(), value.c_str(), 1);
    if (options_.open_file_limit) {
      const rlimit limit{options_.open_file_limit->first, options_.open_file_limit->second};
      if (::setrlimit(RLIMIT_NOFILE, &limit) != 0) ::_exit(125);
    }
    if (options_.cpus) {
      cpu_set_t allowed;
      cpu_set_t chosen;
      CPU_ZERO(&chosen);
      if (::sched_getaffinity(0, sizeof allowed, &allowed) != 0) ::_exit(124);
      // Takes the first *cpus CPUs the mask allows, in order of number, e.g. allowed {2, 3, 5}
      // with cpus 2 gives {2, 3}; when fewer are allowed, it takes them all.
      for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < *options_.cpus; ++cpu) {
        if (CPU_ISSET(cpu, &allowed)) {
          CPU_SET(cpu, &chosen);
          ++taken;
        }
      }
      if (::sched_setaffinity(0, sizeof chosen, &chosen) != 0) ::_exit(124);
    }
    if (!options_.cgroup_procs.empty()) {
      // "0" stands for the process that writes it.
      const int procs = ::open(options_.cgroup_procs.c_str(), O_WRONLY);
      // Joining in the child before exec puts the service, and everything it starts, in the group
      // from its first instruction.
      if (procs < 0 || ::write(procs, "0", 1) != 1) ::_exit(124);
      ::close(procs);
    }
    std::vector<char*> args;
    for (auto& a : argv) args.push_back(a.data());
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    ::_exit(127);
  }

  if (!options_.wait_until_serving) return;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (std::chrono::steady_clock::now() < deadline) {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      // A signal n reads as 128 + n, e.g. SIGKILL, signal 9, gives 137.
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      throw std::runtime_error("the service ended before serving:\n" + standard_error());
    }
    if (port_open()) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  // A start that fails leaves nothing running.
  ::kill(pid_, SIGKILL);
  ::waitpid(pid_, nullptr, 0);
  pid_ = -1;
  throw std::runtime_error("the service did not start serving on port 5000");
}

ServiceProcess::~ServiceProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

std::string ServiceProcess::log_file() const { return read_file(work_dir_ / "printer_backend.log"); }
std::string ServiceProcess::standard_output() const { return read_file(root_.path() / "stdout"); }
std::string ServiceProcess::standard_error() const { return read_file(root_.path() / "stderr"); }

// pid_ stays the service's through the execs of unshare and sh, so its /proc root shows the
// private mounts; after exit, the path no longer exists.
fs::path ServiceProcess::printer_device_path() const { return "/proc/" + std::to_string(pid_) + "/root/dev/usb/lp0"; }

std::string ServiceProcess::printed_bytes() const {
  if (pid_ <= 0) return {};
  return read_file(printer_device_path());
}

bool ServiceProcess::wait_for_log(std::string_view needle, std::chrono::milliseconds timeout) const {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    if (log_file().find(needle) != std::string::npos) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  } while (std::chrono::steady_clock::now() < deadline);
  return false;
}

int ServiceProcess::wait_exit(std::chrono::milliseconds timeout) {
  if (pid_ <= 0) return exit_status_;
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  do {
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == pid_) {
      exit_status_ = WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      pid_ = -1;
      return exit_status_;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  } while (std::chrono::steady_clock::now() < deadline);
  // On time-out pid_ stays set, so running() still reports the process.
  return -1;
}

int ServiceProcess::stop(int signal) {
  // A service that has already ended gets no signal; the status kept from its end is returned.
  if (pid_ > 0) ::kill(pid_, signal);
  return wait_exit(std::chrono::seconds(10));
}

}  // namespace labeld::testing_support
