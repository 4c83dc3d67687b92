// Whole print requests for the five reference designs (W1..W5): from the parsed body to
// the queued job, diagnostic image, history task and log lines included. Each design is
// read and parsed once; every iteration renders it into temporary folders and a private
// queue, whose job is dropped again. Each design runs single-threaded (threads:1) and with
// a render pool of the board's four cores (threads:4).
//
// The designs are looked up in LABELD_WORKLOADS when set, else in the folder named at
// build time (the repository's workloads/).

#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <unistd.h>

#include "core/json.hpp"
#include "print_queue/printer_queue.hpp"
#include "renderer/print_request.hpp"
#include "renderer/render_memory.hpp"
#include "renderer/render_pool.hpp"

namespace {

namespace fs = std::filesystem;
using namespace labeld;

fs::path workload_folder() {
  const char* chosen = std::getenv("LABELD_WORKLOADS");
  return chosen != nullptr ? fs::path(chosen) : fs::path(LABELD_WORKLOAD_DIR);
}

JsonDocument read_design(const std::string& name) {
  const fs::path path = workload_folder() / (name + ".json");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path.string());
  const std::string body{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  std::optional<JsonDocument> design = parse_json(body);
  if (!design) throw std::runtime_error(path.string() + " is not JSON");
  return std::move(*design);
}

// Upload and history folders of one benchmark, removed when it ends. A clock one second
// further on at every reading keeps each file's name fresh, so no run pays for the
// suffix search of a name already taken.
class Scratch {
 public:
  explicit Scratch(raster::RowWorkers* workers)
      : root_(fs::temp_directory_path() / ("labeld_workload_" + std::to_string(::getpid()))) {
    fs::remove_all(root_);
    fs::create_directories(root_ / "uploads");
    fs::create_directories(root_ / "history");
    settings_.upload_folder = (root_ / "uploads").string();
    settings_.history_folder = (root_ / "history").string();
    settings_.clock = [this] { return std::chrono::system_clock::time_point(std::chrono::seconds(++seconds_)); };
    settings_.queue = &queue_;
    settings_.workers = workers;
    // A regular file takes the place of the printer, whose check comes before each queueing.
    settings_.printer_device = (root_ / "printer").string();
    std::ofstream(settings_.printer_device).flush();
  }
  ~Scratch() { fs::remove_all(root_); }
  Scratch(const Scratch&) = delete;
  Scratch& operator=(const Scratch&) = delete;

  const renderer::PrintSettings& settings() const { return settings_; }
  void drop_job() { queue_.take(); }

 private:
  fs::path root_;
  std::int64_t seconds_ = 1'700'000'000;
  print_queue::PrintJobQueue queue_;
  renderer::PrintSettings settings_;
};

void render_workload(benchmark::State& state, const std::string& name) {
  const JsonDocument design = read_design(name);
  const auto threads = static_cast<unsigned>(state.range(0));
  const std::unique_ptr<renderer::RenderPool> pool =
      threads > 0 ? std::make_unique<renderer::RenderPool>(threads) : nullptr;
  Scratch scratch(pool.get());
  for (auto _ : state) {
    const renderer::StatusReply reply = renderer::print_label_wysiwyg(design, scratch.settings());
    if (reply.http_status != 200) {
      state.SkipWithError(("the design failed: " + reply.message).c_str());
      break;
    }
    state.PauseTiming();
    scratch.drop_job();
    state.ResumeTiming();
  }
}

const bool registered = [] {
  // As the service does at start-up, so buffers are reused from one print to the next.
  renderer::keep_freed_render_memory();
  for (const std::string name : {"W1", "W2", "W3", "W4", "W5"}) {
    benchmark::RegisterBenchmark(("render_workload/" + name).c_str(), render_workload, name)
        ->ArgName("threads")
        ->Arg(1)
        ->Arg(4)
        ->Unit(benchmark::kMillisecond)
        ->UseRealTime();
  }
  return true;
}();

}  // namespace
