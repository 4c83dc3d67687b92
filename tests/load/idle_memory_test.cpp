// Prints hold large images for a moment; the service keeps that memory for the next print
// but hands it back once it has been idle for a while.

#include <chrono>
#include <string>

#include <gtest/gtest.h>

#include "load/load_support.hpp"
#include "support/service_process.hpp"

namespace labeld {
namespace {

using namespace testing_support;

using std::chrono::seconds;

// Libraries that printing runs (JPEG, PNG, fonts) stay mapped, so a little growth remains.
constexpr long CODE_AND_HEAP_ROOM_KIB = 6 * 1024;

TEST(IdleMemory, ReturnsToItsIdleSizeAfterPrints) {
  ServiceProcess service;
  const long idle = resident_kib(service.pid());
  ASSERT_GT(idle, 0);

  for (std::uint64_t copies = 1; copies <= 3; ++copies) {
    ASSERT_EQ(send_raw(authorised_request("POST", "/print_label_wysiwyg", numbered_design("W4", copies))).status, 200);
  }
  const long after_prints = resident_kib(service.pid());

  const long now = resident_kib_once_down_to(service.pid(), idle + CODE_AND_HEAP_ROOM_KIB, seconds(10));
  EXPECT_LE(now, idle + CODE_AND_HEAP_ROOM_KIB)
      << "idle " << idle << " KiB, after the prints " << after_prints << " KiB, 10 s later " << now << " KiB";
}

}  // namespace
}  // namespace labeld
