/*
 * Builds what the load tests share: workload designs with their copies count replaced, resident
 * sizes read through process_status_kib, polling until memory falls, send_raw with failures turned
 * into status 0, ids and links pulled from history pages by regex, and nearest-rank latency
 * percentiles. The functions hold no state between calls except the two function-local regexes,
 * built once on first use.
 */
#include "load/load_support.hpp"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <thread>

#include "support/service_process.hpp"

namespace labeld::testing_support {

std::string numbered_design(const std::string& name, std::uint64_t copies) {
  constexpr std::string_view ONE_COPY = "\"copies\": 1}";
  const std::filesystem::path path = std::filesystem::path(LABELD_WORKLOADS) / (name + ".json");
  const std::string design = read_file(path);
  // An empty read is taken as an unreadable file.
  if (design.empty()) throw std::runtime_error("cannot read " + path.string());
  const auto at = design.rfind(ONE_COPY);
  // Anything other than spaces and line breaks after the match means copies 1 is not the design's
  // last member, so it throws rather than edit an inner value.
  if (at == std::string::npos || design.find_first_not_of(" \r\n", at + ONE_COPY.size()) != std::string::npos) {
    throw std::runtime_error("the design " + name + " does not end with " + std::string(ONE_COPY));
  }
  // With copies 42, a design ending `"copies": 1}\n` becomes one ending `"copies": 42}`, without
  // the trailing line break.
  return design.substr(0, at) + "\"copies\": " + std::to_string(copies) + "}";
}

long resident_kib(pid_t pid) { return process_status_kib(pid, "VmRSS"); }

long resident_kib_once_down_to(pid_t pid, long target_kib, std::chrono::seconds give_up) {
  const auto end = std::chrono::steady_clock::now() + give_up;
  long now = resident_kib(pid);
  // Polls every 250 ms and returns the last reading even above the target, so the caller must
  // compare it itself.
  while (now > target_kib && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    now = resident_kib(pid);
  }
  return now;
}

HttpAnswer send_or_status_0(std::string_view request, std::chrono::milliseconds timeout) {
  try {
    return send_raw(request, 5000, timeout);
  } catch (const std::exception&) {
    return {};
  }
}

namespace {

std::vector<std::string> all_matches(const std::string& text, const std::regex& pattern) {
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
    // Keeps only capture group 1, the id or path, not the whole attribute.
    found.push_back((*it)[1].str());
  }
  return found;
}

}  // namespace

std::vector<std::string> reprint_task_ids(const std::string& history_page) {
  static const std::regex REPRINT_URL(R"re(data-url="/reprint/([^"]+)")re");
  return all_matches(history_page, REPRINT_URL);
}

std::vector<std::string> preview_urls(const std::string& history_page) {
  static const std::regex PREVIEW(R"re(src="(/static/history/[^"]+\.png)")re");
  return all_matches(history_page, PREVIEW);
}

LatencyFigures latency_figures(std::vector<double> milliseconds) {
  LatencyFigures figures;
  figures.count = milliseconds.size();
  if (milliseconds.empty()) return figures;
  std::sort(milliseconds.begin(), milliseconds.end());
  // Nearest rank: the smallest value with at least p of the samples at or below it.
  const auto rank = [&](double p) {
    // With 10 samples, p 0.5 gives index 5, the fifth smallest, and p 0.99 gives 10, the largest;
    // the clamp keeps a rank of 0 from indexing before the start.
    const auto index = static_cast<std::size_t>(std::ceil(p * static_cast<double>(milliseconds.size())));
    return milliseconds[std::clamp<std::size_t>(index, 1, milliseconds.size()) - 1];
  };
  figures.p50_ms = rank(0.50);
  figures.p90_ms = rank(0.90);
  figures.p99_ms = rank(0.99);
  figures.max_ms = milliseconds.back();
  return figures;
}

double milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to) {
  return std::chrono::duration<double, std::milli>(to - from).count();
}

}  // namespace labeld::testing_support
