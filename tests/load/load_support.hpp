#pragma once
// What the load, slow-client and crash tests share: the workload designs, client threads'
// requests, and resident-size and history-page figures.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld::testing_support {

// A workload design ("W1") of the repository's workloads/ with its number of copies set to `copies`, so that every job
// on the printer can be told apart by its PRINT line. Throws when the design has no copies 1.
std::string numbered_design(const std::string& name, std::uint64_t copies);

// A blank label of 1000 x 1000 mm: 7992 x 7992 dots, a job of 8 MB.
inline const std::string METRE_SQUARE_BLANK =
    R"({"label_width_mm": 1000, "label_height_mm": 1000, "canvas_width_front": 400, "canvas_height_front": 400,)"
    R"( "elements": []})";

// send_raw for client threads: a connection that cannot be made is an answer of status 0,
// not an exception that would end the test process.
HttpAnswer send_or_status_0(std::string_view request, std::chrono::milliseconds timeout);

// Resident set of a process in KiB, 0 when it cannot be read.
long resident_kib(pid_t pid);

// The resident set once it has come down to `target_kib`, or as it is after `give_up`:
// the service hands freed memory back a moment after its last print.
long resident_kib_once_down_to(pid_t pid, long target_kib, std::chrono::seconds give_up);

// The task ids that a history page offers to re-print, in page order.
std::vector<std::string> reprint_task_ids(const std::string& history_page);

// The preview addresses that a history page shows, in page order.
std::vector<std::string> preview_urls(const std::string& history_page);

struct LatencyFigures {
  std::size_t count = 0;
  double p50_ms = 0;
  double p90_ms = 0;
  double p99_ms = 0;
  double max_ms = 0;
};

LatencyFigures latency_figures(std::vector<double> milliseconds);

double milliseconds_between(std::chrono::steady_clock::time_point from, std::chrono::steady_clock::time_point to);

}  // namespace labeld::testing_support
