// The service as the board runs it, held to 384 MiB by its control group, sent designs whose
// few bytes ask for far more memory than that: every request is answered, printed or
// refused with a failure that names the memory it needs; the kernel never kills the
// service; and W1 prints and the history page answers after each.

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <iostream>
#include <memory>
#include <mutex>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "load/memory_cgroup.hpp"
#include "support/base64_encode.hpp"
#include "support/picture_fixtures.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

namespace fs = std::filesystem;
using std::chrono::seconds;

// A 512 MB board less its system.
constexpr std::int64_t BOARD_SERVICE_BYTES = std::int64_t{384} << 20;

// A 40 x 30 mm label holding `count` copies of `element`.
std::string label_with(const std::string& element, int count) {
  std::string elements;
  for (int i = 0; i < count; ++i) elements += (i == 0 ? "" : ", ") + element;
  return R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
         R"( "elements": [)" +
         elements + "]}";
}

// One dot of a picture stretched to 8900 x 8900 pixels.
std::string stretched_dot() {
  return R"({"type": "image", "x": 0, "y": 0, "width": 1, "height": 1, "scaleX": 8900, "scaleY": 8900,)"
         R"( "src": "data:image/png;base64,)" +
         base64(testing_support::black_png(1, 1)) + R"("})";
}

// A table of 2 x 2 cells drawn 11000 canvas units wide and high.
const std::string HUGE_TABLE =
    R"({"type": "table", "x": 0, "y": 0, "width": 11000, "height": 11000, "rows": 2, "cols": 2})";

// What the board answers: the work fits, or plainly cannot (which shows that the service
// reads its cgroup's limit: this machine's own memory would hold it), or either, as the
// clients' requests meet.
enum class Outcome { printed, refused, either };

struct MemoryCase {
  const char* name;
  std::function<std::string()> design;
  int clients;  // sending it at the same time
  Outcome outcome;
};

// A 40 x 30 mm label of `count` elements that are empty objects.
std::string empty_elements(std::size_t count) {
  std::string list;
  list.reserve(3 * count);
  for (std::size_t i = 0; i < count; ++i) list += i == 0 ? "{}" : ",{}";
  return R"({"label_width_mm": 40, "label_height_mm": 30, "canvas_width_front": 400, "canvas_height_front": 300,)"
         R"( "elements": [)" +
         list + "]}";
}

// W1 with `bytes` of empty objects in a member no renderer reads.
std::string w1_padded_with_empty_objects(std::size_t bytes) {
  std::string pad = "[";
  while (pad.size() + 3 < bytes) pad += pad.size() == 1 ? "{}" : ",{}";
  const std::string w1 = numbered_design("W1", 1);
  return R"({"pad": )" + pad + "], " + w1.substr(1);
}

const MemoryCase CASES[] = {
    {"OneDotStretched8900Times", [] { return label_with(stretched_dot(), 1); }, 1, Outcome::refused},
    {"FourStretchedDotsFromTwelveClients", [] { return label_with(stretched_dot(), 4); }, 12, Outcome::refused},
    {"EightHugeTables", [] { return label_with(HUGE_TABLE, 8); }, 1, Outcome::either},
    {"FourHugeTablesFromSixteenClients", [] { return label_with(HUGE_TABLE, 4); }, 16, Outcome::either},
    {"MetreSquareLabel", [] { return METRE_SQUARE_BLANK; }, 1, Outcome::printed},
    {"SixtyThreeMegabytesOfEmptyObjects", [] { return w1_padded_with_empty_objects(63'000'000); }, 1, Outcome::refused},
    {"TwoHundredThousandEmptyElements", [] { return empty_elements(200'000); }, 1, Outcome::refused},
};

// Names the case in the test's output.
void PrintTo(const MemoryCase& memory_case, std::ostream* out) { *out << memory_case.name; }

// A refusal names the limit the design meets: the memory it needs, or the elements a label
// can hold.
bool answered(const HttpAnswer& answer, Outcome outcome) {
  if (answer.status == 200) return outcome != Outcome::refused;
  return outcome != Outcome::printed && answer.status == 500 &&
         (answer.body.find(" MiB of memory") != std::string::npos ||
          answer.body.find(" a label can hold") != std::string::npos);
}

// What one request may add to the log on the board's SD card.
constexpr std::uintmax_t LOG_ROOM_BYTES = std::uintmax_t{64} << 20;

class UnderBoardMemory : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string why;
    cgroup_ = MemoryCgroup::make(BOARD_SERVICE_BYTES, why);
    if (!cgroup_) GTEST_SKIP() << why;
    ServiceOptions options;
    options.cgroup_procs = cgroup_->procs();
    service_ = std::make_unique<ServiceProcess>(options);
  }

  // Sends `design` from `clients` at once and expects every one answered as `outcome` says.
  void send_from(const std::string& design, int clients, Outcome outcome) {
    std::mutex mutex;
    std::vector<std::string> unexpected;
    std::vector<std::thread> threads;
    for (int c = 0; c < clients; ++c) {
      threads.emplace_back([&] {
        const HttpAnswer answer =
            send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", design), seconds(300));
        if (answered(answer, outcome)) return;
        const std::lock_guard lock(mutex);
        unexpected.push_back(std::to_string(answer.status) + " " + answer.body.substr(0, 300));
      });
    }
    for (std::thread& thread : threads) thread.join();
    EXPECT_TRUE(unexpected.empty()) << unexpected.size() << " of " << clients
                                    << " not answered: " << unexpected.front();
  }

  std::uintmax_t log_bytes() const {
    std::error_code error;
    const std::uintmax_t bytes = fs::file_size(service_->work_dir() / "printer_backend.log", error);
    return error ? 0 : bytes;
  }

  // Alive, never killed for want of memory, and printing and showing its history.
  void expect_still_serving() {
    EXPECT_EQ(service_->wait_exit(std::chrono::milliseconds(0)), -1) << "the service ended";
    EXPECT_EQ(cgroup_->oom_kills(), 0);
    EXPECT_EQ(send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", numbered_design("W1", 1)),
                               seconds(60))
                  .status,
              200);
    EXPECT_EQ(send_or_status_0(authorised_request("GET", "/history"), seconds(60)).status, 200);
  }

  // Declared first, so it outlives the service that runs in it.
  std::unique_ptr<MemoryCgroup> cgroup_;
  std::unique_ptr<ServiceProcess> service_;
};

class DesignUnderBoardMemory : public UnderBoardMemory, public ::testing::WithParamInterface<MemoryCase> {};

TEST_P(DesignUnderBoardMemory, IsAnsweredAndTheServiceLives) {
  const std::uintmax_t log_before = log_bytes();
  send_from(GetParam().design(), GetParam().clients, GetParam().outcome);
  EXPECT_LE(log_bytes() - log_before, LOG_ROOM_BYTES * static_cast<std::uintmax_t>(GetParam().clients));
  expect_still_serving();
}

// A design of 2.9 million elements neither holds the prints after it nor fills the log: a
// W1 sent while it is being read and parsed is answered within its 10 s time-out.
TEST_F(UnderBoardMemory, AW1SentBesideMillionsOfElementsIsAnswered) {
  const std::string huge = empty_elements(2'900'000);
  const std::uintmax_t log_before = log_bytes();
  std::thread sender([&] { send_from(huge, 1, Outcome::refused); });
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  EXPECT_EQ(send_or_status_0(authorised_request("POST", "/print_label_wysiwyg", numbered_design("W1", 1)), seconds(10))
                .status,
            200);
  sender.join();
  EXPECT_LE(log_bytes() - log_before, LOG_ROOM_BYTES);
  expect_still_serving();
}

INSTANTIATE_TEST_SUITE_P(Designs, DesignUnderBoardMemory, ::testing::ValuesIn(CASES),
                         [](const ::testing::TestParamInfo<MemoryCase>& param) { return param.param.name; });

// The re-print of a metre-square label reads its preview's dots: no colour or grey copy of
// the whole label, which took some 300 MiB.
constexpr long REPRINT_ROOM_KIB = 64 * 1024;

TEST_F(UnderBoardMemory, AMetreSquareLabelIsRePrintedInLittleMemory) {
  send_from(METRE_SQUARE_BLANK, 1, Outcome::printed);
  const fs::directory_iterator task(service_->work_dir() / "history");
  ASSERT_NE(task, fs::directory_iterator());
  reset_peak_resident(service_->pid());
  const long before = resident_kib(service_->pid());
  const HttpAnswer reprint =
      send_or_status_0(authorised_request("GET", "/reprint/" + task->path().filename().string()), seconds(60));
  EXPECT_EQ(reprint.status, 200) << reprint.body;
  const long grown = process_status_kib(service_->pid(), "VmHWM") - before;
  std::cout << "the re-print grew the service by " << grown << " KiB\n";
  EXPECT_LE(grown, REPRINT_ROOM_KIB);
  expect_still_serving();
}

}  // namespace
}  // namespace labeld
