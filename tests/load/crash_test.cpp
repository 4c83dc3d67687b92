// The service killed outright in the middle of a burst of prints, then started again in the
// same folder: the history it left must still list, and every listed task must re-print.

#include <poll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <csignal>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using std::chrono::milliseconds;
using std::chrono::seconds;

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr int PRINT_CLIENTS = 8;
constexpr std::size_t HEAVY_NOTE_BYTES = 8 << 20;

// Where in a print each kill lands: when a task's record starts being written, when its
// preview does, and wherever the burst happens to be.
struct KillPoint {
  const char* file_prefix;  // empty: no file to wait for
  milliseconds warm_up;
};
const KillPoint KILL_POINTS[] = {{"metadata.json", milliseconds(1000)},
                                 {"label_preview__", milliseconds(1300)},
                                 {"", milliseconds(1700)}};

// Waits until a file whose name starts with `prefix` is created in a task folder of
// `history`; false when none is within `timeout`.
bool wait_for_task_file(const fs::path& history, std::string_view prefix, milliseconds timeout) {
  const int watch = ::inotify_init1(IN_CLOEXEC | IN_NONBLOCK);
  if (watch < 0) return false;
  ::inotify_add_watch(watch, history.c_str(), IN_CREATE);
  // Folders made before the watch began are watched too: their files may still be coming.
  for (const auto& entry : fs::directory_iterator(history)) ::inotify_add_watch(watch, entry.path().c_str(), IN_CREATE);
  const auto deadline = Clock::now() + timeout;
  bool seen = false;
  alignas(inotify_event) char buffer[16 * 1024];
  while (!seen && Clock::now() < deadline) {
    pollfd ready{watch, POLLIN, 0};
    if (::poll(&ready, 1, 50) <= 0) continue;
    const ssize_t n = ::read(watch, buffer, sizeof buffer);
    for (ssize_t at = 0; n > 0 && at < n;) {
      const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
      const std::string_view name = event->len > 0 ? std::string_view(event->name) : std::string_view();
      if ((event->mask & IN_ISDIR) != 0) {
        const fs::path folder = history / std::string(name);
        ::inotify_add_watch(watch, folder.c_str(), IN_CREATE);
        // The print may have begun its files before the watch was added.
        std::error_code gone;
        for (const auto& entry : fs::directory_iterator(folder, gone)) {
          seen = seen || entry.path().filename().string().starts_with(prefix);
        }
      } else if (name.starts_with(prefix)) {
        seen = true;
      }
      at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
    }
  }
  ::close(watch);
  return seen;
}

TEST(CrashSafety, HistoryAfterAKillMidBurstListsAndEveryTaskReprints) {
  // A record is written in well under a millisecond unless it is large: a member the renderer
  // ignores, kept in the record as received, makes the writing long enough for a kill to land.
  const std::string small = numbered_design("W1", 1);
  std::string heavy = small;
  const auto element = heavy.find(R"({"type": "text")");
  ASSERT_NE(element, std::string::npos);
  heavy.insert(element + 1, R"("note": ")" + std::string(HEAVY_NOTE_BYTES, 'n') + "\", ");
  const std::string designs[] = {heavy, numbered_design("W4", 1)};

  ServiceProcess service;
  int answered = 0;
  for (const KillPoint& point : KILL_POINTS) {
    std::atomic<bool> stop{false};
    std::atomic<int> in_flight{0};
    std::atomic<int> succeeded{0};
    std::vector<std::thread> clients;
    for (int c = 0; c < PRINT_CLIENTS; ++c) {
      clients.emplace_back([&, c] {
        for (int round = 0; !stop; ++round) {
          ++in_flight;
          const HttpAnswer answer =
              send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", designs[(c + round) % 2]),
                               seconds(30));
          --in_flight;
          if (answer.status == 200) ++succeeded;
        }
      });
    }
    std::this_thread::sleep_for(point.warm_up);
    if (*point.file_prefix != '\0') {
      EXPECT_TRUE(wait_for_task_file(service.work_dir() / "history", point.file_prefix, seconds(10)))
          << "no " << point.file_prefix << " file was written";
    }
    const int in_flight_at_kill = in_flight;
    EXPECT_EQ(service.stop(SIGKILL), 128 + SIGKILL);
    stop = true;
    for (auto& client : clients) client.join();
    EXPECT_GT(in_flight_at_kill, 0) << "the kill did not land in the middle of a request";
    answered += succeeded;
    service.restart();
  }

  const HttpAnswer page = send_raw(authorised_request("GET", "/history"), 5000, seconds(30));
  ASSERT_EQ(page.status, 200) << page.body.substr(0, 500);
  const std::vector<std::string> tasks = reprint_task_ids(page.body);
  // A print answered 200 has its task on disk before the answer, so none may be missing.
  EXPECT_GE(static_cast<int>(tasks.size()), answered);
  for (const std::string& task : tasks) {
    const HttpAnswer reprint = send_raw(authorised_request("GET", "/reprint/" + task), 5000, seconds(30));
    EXPECT_EQ(reprint.status, 200) << task << ": " << reprint.body;
  }
}

}  // namespace
}  // namespace labeld
