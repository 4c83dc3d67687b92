// Password guessing must not cost logged-in people their prints. The service runs on four
// cores, as on the board; 64 clients at another address guess the password as fast as the
// service answers them, while a logged-in client prints the small reference design W1.
// The test compares that print's time with its time alone (the figures are printed).

#include <algorithm>
#include <atomic>
#include <iostream>
#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "support/http_client.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using Clock = std::chrono::steady_clock;
using std::chrono::seconds;

constexpr int BOARD_CORES = 4;
constexpr int GUESSERS = 64;
constexpr int PRINTS = 30;
constexpr const char* GUESSING_ADDRESS = "127.0.0.2";

// The times of PRINTS prints of W1, one after the other, in milliseconds. They are spread
// over a few seconds, so that those under guessing meet the guessers' pauses and their ends.
std::vector<double> print_times(const std::string& request) {
  std::vector<double> times;
  for (int k = 0; k < PRINTS; ++k) {
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto sent = Clock::now();
    const HttpAnswer answer = send_or_status_0(request, seconds(30));
    times.push_back(milliseconds_between(sent, Clock::now()));
    EXPECT_EQ(answer.status, 200) << answer.body;
  }
  return times;
}

void report(const char* what, const LatencyFigures& figures) {
  std::cout << what << ": " << figures.count << " prints, p50 " << figures.p50_ms << " ms, p90 " << figures.p90_ms
            << " ms, max " << figures.max_ms << " ms\n";
}

TEST(LoginGuessing, SixtyFourGuessersLeaveALoggedInPrintNearItsPaceAlone) {
  ServiceOptions options;
  options.cpus = BOARD_CORES;
  ServiceProcess service(options);
  const std::string print = authorised_request("POST", "/print_label_wysiwyg", numbered_design("W1", 1));

  const auto first = Clock::now();
  ASSERT_EQ(send_raw(print).status, 200);
  std::cout << "first print, with its password check: " << milliseconds_between(first, Clock::now()) << " ms\n";
  const LatencyFigures alone = latency_figures(print_times(print));
  report("alone", alone);

  std::atomic<bool> stop{false};
  std::mutex mutex;
  std::map<int, long> answers;  // status to count
  std::vector<std::thread> guessers;
  for (int g = 0; g < GUESSERS; ++g) {
    guessers.emplace_back([&, g] {
      const std::string guess =
          make_request("GET", "/history", {{"Authorization", basic_auth("admin", "guess-" + std::to_string(g))}});
      std::map<int, long> mine;
      while (!stop) {
        int status = 0;
        try {
          status = send_raw_from(GUESSING_ADDRESS, guess, seconds(30)).status;
        } catch (const std::exception&) {
        }
        ++mine[status];
      }
      const std::lock_guard lock(mutex);
      for (const auto& [status, count] : mine) answers[status] += count;
    });
  }
  std::this_thread::sleep_for(seconds(1));
  const LatencyFigures guessed = latency_figures(print_times(print));
  stop = true;
  for (std::thread& guesser : guessers) guesser.join();
  report("while 64 clients guess", guessed);
  for (const auto& [status, count] : answers) std::cout << "guesses answered " << status << ": " << count << "\n";

  EXPECT_LE(guessed.p50_ms, 3 * alone.p50_ms + 30);
  EXPECT_EQ(answers.count(200), 0u);
}

}  // namespace
}  // namespace labeld
