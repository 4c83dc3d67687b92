// Sixteen clients print while sixteen others read the history, previews and the camera
// stream. Afterwards every print must have reached the device once, whole and in queue
// order, the service must still be up, and once quiet it must be back near its idle size.
// LABELD_LOAD_FORM=long runs a minute instead of ten seconds.

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iomanip>
#include <iostream>
#include <iterator>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <thread>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "load/printed_jobs.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"
#include "support/stream_check.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr int PRINT_CLIENTS = 16;
constexpr int READING_CLIENTS = 16;
// What a quiet service may keep after the load beyond its idle size: code of the libraries
// the load used and the caches of its threads, not the memory of the load itself.
constexpr long RESIDENT_KEPT_AFTER_LOAD_KIB = 24 * 1024;
// The board has 4 GiB; a service beyond that would be killed there, and the load is stopped
// here before it takes the test machine down with it.
constexpr long RESIDENT_CEILING_KIB = 4L << 20;
// A small label, a large one with a stretched photo, and a photo turned at a slant, which is
// fitted while it is decoded.
const char* const DESIGNS[] = {"W1", "W4", "W2"};
constexpr int DESIGN_COUNT = static_cast<int>(std::size(DESIGNS));

// How long the load runs: a minute in the long form.
std::chrono::seconds load_duration() {
  const char* form = std::getenv("LABELD_LOAD_FORM");
  if (form != nullptr && std::string(form) == "long") return seconds(60);
  return seconds(10);
}

struct PrintRecord {
  std::uint64_t id = 0;
  int design = 0;
  Clock::time_point sent;
  Clock::time_point answered;
  int status = 0;
};

enum class ReadKind { history, preview, video };
constexpr ReadKind READ_KINDS[] = {ReadKind::history, ReadKind::preview, ReadKind::video};

const char* name_of(ReadKind kind) {
  switch (kind) {
    case ReadKind::history:
      return "history";
    case ReadKind::preview:
      return "preview";
    case ReadKind::video:
      return "video (2 parts)";
  }
  return "";
}

struct ReadRecord {
  ReadKind kind = ReadKind::history;
  double milliseconds = 0;
  bool ok = false;
  std::string failure;
};

bool is_jpeg(const std::string& bytes) {
  return bytes.size() > 4 && bytes.starts_with("\xFF\xD8") && bytes.ends_with("\xFF\xD9");
}

class LoadRun {
 public:
  explicit LoadRun(Clock::time_point end) : end_(end) {}

  void print_client(int client) {
    for (int round = 0; running(); ++round) {
      PrintRecord record;
      record.id = next_id_++;
      record.design = (client + round) % DESIGN_COUNT;
      const std::string request =
          authorised_request("POST", "/print_label_wysiwyg", numbered_design(DESIGNS[record.design], record.id));
      record.sent = Clock::now();
      record.status = send_or_status_0(request, seconds(60)).status;
      record.answered = Clock::now();
      const std::lock_guard lock(mutex_);
      prints_.push_back(record);
    }
  }

  void reading_client(int client) {
    for (int round = 0; running(); ++round) {
      ReadKind kind = READ_KINDS[(client + round) % 3];
      std::string preview;
      if (kind == ReadKind::preview) {
        const std::lock_guard lock(mutex_);
        if (previews_.empty()) {
          kind = ReadKind::history;
        } else {
          preview = previews_[static_cast<std::size_t>(round) % previews_.size()];
        }
      }
      ReadRecord record{kind, 0, false, {}};
      const auto start = Clock::now();
      switch (kind) {
        case ReadKind::history: {
          const HttpAnswer page = send_or_status_0(authorised_request("GET", "/history"), seconds(60));
          record.ok = page.status == 200;
          std::vector<std::string> found = preview_urls(page.body);
          if (record.ok && !found.empty()) {
            const std::lock_guard lock(mutex_);
            previews_ = std::move(found);
          }
          if (!record.ok) record.failure = "history answered " + page.status_line;
          break;
        }
        case ReadKind::preview: {
          const HttpAnswer file = send_or_status_0(authorised_request("GET", preview), seconds(60));
          record.ok = file.status == 200 && file.body.starts_with("\x89PNG");
          if (!record.ok) record.failure = preview + " answered " + file.status_line;
          break;
        }
        case ReadKind::video: {
          const StreamStart stream = read_stream_start(authorised_request("GET", "/video_feed"), 2, seconds(30));
          record.ok = stream.status == 200 && stream.jpegs.size() == 2 &&
                      std::all_of(stream.jpegs.begin(), stream.jpegs.end(), is_jpeg);
          if (!record.ok) {
            record.failure = "video feed: status " + std::to_string(stream.status) + ", " +
                             std::to_string(stream.jpegs.size()) + " parts";
          }
          break;
        }
      }
      record.milliseconds = milliseconds_between(start, Clock::now());
      const std::lock_guard lock(mutex_);
      reads_.push_back(std::move(record));
    }
  }

  void first_id(std::uint64_t id) { next_id_ = id; }
  void stop() { stopped_ = true; }
  const std::vector<PrintRecord>& prints() const { return prints_; }
  const std::vector<ReadRecord>& reads() const { return reads_; }

 private:
  bool running() const { return !stopped_ && Clock::now() < end_; }

  const Clock::time_point end_;
  std::atomic<bool> stopped_{false};
  std::atomic<std::uint64_t> next_id_{1};
  std::mutex mutex_;
  std::vector<PrintRecord> prints_;
  std::vector<ReadRecord> reads_;
  std::vector<std::string> previews_;
};

// The queue is first in, first out: a job whose answer arrived before another job's request
// was sent was queued first, so it must reach the device first. Returns the first pair that
// breaks this, or an empty text.
std::string queue_order_fault(std::vector<const PrintRecord*> in_device_order) {
  if (in_device_order.empty()) return {};
  std::vector<Clock::time_point> earliest_answer_after(in_device_order.size());
  Clock::time_point earliest = Clock::time_point::max();
  for (std::size_t i = in_device_order.size(); i-- > 0;) {
    earliest_answer_after[i] = earliest;
    earliest = std::min(earliest, in_device_order[i]->answered);
  }
  for (std::size_t i = 0; i < in_device_order.size(); ++i) {
    if (earliest_answer_after[i] < in_device_order[i]->sent) {
      return "job " + std::to_string(in_device_order[i]->id) + " (device position " + std::to_string(i) +
             ") reached the device before a job that was queued before it was sent";
    }
  }
  return {};
}

struct ResidentSizes {
  long idle;     // before the load
  long highest;  // sampled once a second under the load
  long after;    // once quiet again
};

void report(const LoadRun& run, double seconds_run, const ResidentSizes& resident) {
  std::ostringstream text;
  text << std::fixed << std::setprecision(1);
  text << "load figures: " << seconds_run << " s, " << PRINT_CLIENTS << " printing and " << READING_CLIENTS
       << " reading clients\n";
  const auto line = [&](const std::string& what, const std::vector<double>& samples) {
    const LatencyFigures f = latency_figures(samples);
    text << "  " << std::left << std::setw(16) << what << std::right << " n=" << std::setw(6) << f.count << "  "
         << std::setw(7) << static_cast<double>(f.count) / seconds_run << "/s  p50 " << std::setw(7) << f.p50_ms
         << " ms  p90 " << std::setw(7) << f.p90_ms << " ms  p99 " << std::setw(7) << f.p99_ms << " ms  max "
         << std::setw(7) << f.max_ms << " ms\n";
  };
  for (int design = 0; design < DESIGN_COUNT; ++design) {
    std::vector<double> samples;
    for (const PrintRecord& p : run.prints()) {
      if (p.design == design) samples.push_back(milliseconds_between(p.sent, p.answered));
    }
    line(std::string("print ") + DESIGNS[design], samples);
  }
  for (const ReadKind kind : READ_KINDS) {
    std::vector<double> samples;
    for (const ReadRecord& r : run.reads()) {
      if (r.kind == kind) samples.push_back(r.milliseconds);
    }
    line(name_of(kind), samples);
  }
  text << "  resident size: " << resident.idle / 1024 << " MiB idle, up to " << resident.highest / 1024
       << " MiB under the load, " << resident.after / 1024 << " MiB once quiet again\n";
  std::cout << text.str() << std::flush;
}

TEST(Load, PrintsAndReadsUnderLoadAllAnswerAndEveryJobPrintsOnceInOrder) {
  const std::chrono::seconds duration = load_duration();

  ServiceOptions options;
  options.printer_fifo = true;
  options.prepare_shell = std::string("cp '") + FAKE_CAMERA_MODULE + "' labeld_camera_module.so";
  options.media_device = true;
  ServiceProcess service(options);
  PrinterFifoReader device(service.printer_device_path());
  const long resident_idle = resident_kib(service.pid());

  // Each design printed alone first: what every job of that design must look like.
  std::map<int, std::uint64_t> reference_hash;
  for (int design = 0; design < DESIGN_COUNT; ++design) {
    const std::uint64_t id = static_cast<std::uint64_t>(design) + 1;
    ASSERT_EQ(send_raw(authorised_request("POST", "/print_label_wysiwyg", numbered_design(DESIGNS[design], id))).status,
              200);
    ASSERT_TRUE(device.wait_for_jobs(id, seconds(20)));
    reference_hash[design] = device.jobs().back().body_hash;
  }
  ASSERT_NE(reference_hash[0], reference_hash[1]);
  ASSERT_NE(reference_hash[1], reference_hash[2]);
  ASSERT_NE(reference_hash[0], reference_hash[2]);

  const auto start = Clock::now();
  LoadRun run(start + duration);
  run.first_id(DESIGN_COUNT + 1);
  std::vector<std::thread> clients;
  for (int c = 0; c < PRINT_CLIENTS; ++c) clients.emplace_back([&run, c] { run.print_client(c); });
  for (int c = 0; c < READING_CLIENTS; ++c) clients.emplace_back([&run, c] { run.reading_client(c); });

  // One sample a second, so a runaway service is stopped before it takes the machine down.
  std::vector<long> resident_series;
  for (auto t = start + seconds(1); t <= start + duration; t += seconds(1)) {
    std::this_thread::sleep_until(t);
    resident_series.push_back(resident_kib(service.pid()));
    if (resident_series.back() > RESIDENT_CEILING_KIB) {
      ADD_FAILURE() << "resident size " << resident_series.back() / 1024 << " MiB after " << resident_series.size()
                    << " s; the load was stopped";
      run.stop();
      break;
    }
  }
  for (auto& client : clients) client.join();
  const double seconds_run = milliseconds_between(start, Clock::now()) / 1000;
  ASSERT_EQ(service.wait_exit(std::chrono::milliseconds(0)), -1) << "the service ended under load:\n"
                                                                 << service.standard_error();

  // Every print answered, and every read too.
  std::map<std::uint64_t, const PrintRecord*> by_id;
  int failed_prints = 0;
  for (const PrintRecord& p : run.prints()) {
    if (p.status != 200 && ++failed_prints <= 5) ADD_FAILURE() << "print " << p.id << " answered " << p.status;
    by_id[p.id] = &p;
  }
  EXPECT_EQ(failed_prints, 0);
  int failed_reads = 0;
  for (const ReadRecord& r : run.reads()) {
    if (!r.ok && ++failed_reads <= 5) ADD_FAILURE() << r.failure;
  }
  EXPECT_EQ(failed_reads, 0);

  // Every queued job on the device: once, whole, in queue order.
  const std::size_t expected_jobs = run.prints().size() + DESIGN_COUNT;
  EXPECT_TRUE(device.wait_for_jobs(expected_jobs, seconds(120)))
      << device.job_count() << " of " << expected_jobs << " jobs reached the device";
  EXPECT_EQ(device.stray_bytes(), 0u) << "bytes on the device that belong to no whole job";
  EXPECT_EQ(device.pending_bytes(), 0u) << "a job that never ended";

  const std::vector<PrintedJob> jobs = device.jobs();
  std::set<std::uint64_t> seen;
  std::vector<const PrintRecord*> in_device_order;
  for (std::size_t i = DESIGN_COUNT; i < jobs.size(); ++i) {
    const std::uint64_t id = std::stoull(jobs[i].copies);
    EXPECT_TRUE(seen.insert(id).second) << "job " << id << " reached the device twice";
    const auto record = by_id.find(id);
    if (record == by_id.end()) {
      ADD_FAILURE() << "job " << id << " was never sent";
      continue;
    }
    EXPECT_EQ(jobs[i].body_hash, reference_hash[record->second->design])
        << "job " << id << " (" << DESIGNS[record->second->design] << ") differs from the design printed alone";
    in_device_order.push_back(record->second);
  }
  EXPECT_EQ(seen.size(), run.prints().size());
  EXPECT_EQ(queue_order_fault(in_device_order), "");

  // Once quiet, the service hands back what the load needed: what it keeps is what leaked.
  const ResidentSizes resident{
      resident_idle, resident_series.empty() ? 0 : *std::max_element(resident_series.begin(), resident_series.end()),
      resident_kib_once_down_to(service.pid(), resident_idle + RESIDENT_KEPT_AFTER_LOAD_KIB, seconds(10))};
  report(run, seconds_run, resident);
  EXPECT_LE(resident.after, resident_idle + RESIDENT_KEPT_AFTER_LOAD_KIB)
      << "idle " << resident_idle << " KiB before the load, " << resident.after << " KiB after it";
}

}  // namespace
}  // namespace labeld
