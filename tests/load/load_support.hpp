#pragma once
// What the load, slow-client and crash tests share: the workload designs, requests with the
// administrator's login, and latency figures.

#include <chrono>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <sys/types.h>

#include "e2e/http_client.hpp"

namespace labeld::testing {

// A workload design ("W1") of the repository's workloads/ with its number of copies set to `copies`, so that every job on
// the printer can be told apart by its PRINT line. Throws when the design has no copies 1.
std::string numbered_design(const std::string& name, std::uint64_t copies);

// A whole request carrying the administrator's login; a body is sent as JSON.
std::string authorised_request(std::string_view method, std::string_view target, std::string_view body = {});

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

}  // namespace labeld::testing
