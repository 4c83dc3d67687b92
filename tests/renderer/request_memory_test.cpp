#include "renderer/request_memory.hpp"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

#include "core/memory_budget.hpp"

namespace labeld::renderer {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;

// A print on the board (384 MiB, 192 of them for its work) admitted with 8 MiB: its
// charges add up, what is given back is free again, and a charge that would take the
// request past the board's room is refused before anything is taken, naming the need.
TEST(RequestMemory, ChargesAddUpAndTheRoomOfTheMachineIsNeverPassed) {
  MemoryBudget budget(64 * MIB);
  const MemoryBudget::Claim admitted(budget, 8 * MIB);
  RequestMemory memory(admitted, 8 * MIB, 384 * MIB);

  std::optional<MemoryCharge> canvas = memory.charge("the canvas of Table element 0", 100 * MIB);
  EXPECT_EQ(memory.held(), 108 * MIB);
  EXPECT_EQ(budget.in_use(), 108 * MIB);  // the oldest request goes beyond the share
  try {
    memory.charge("the stretched image of Table element 0", 90 * MIB);
    FAIL() << "not refused";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "the stretched image of Table element 0 needs about 198 MiB of memory, and this machine has 384 MiB, "
              "of which 192 MiB are kept for the rest of the service");
  }
  EXPECT_EQ(memory.held(), 108 * MIB);
  canvas.reset();
  EXPECT_EQ(memory.held(), 8 * MIB);
  EXPECT_EQ(budget.in_use(), 8 * MIB);
  const MemoryCharge stretched = memory.charge("the stretched image of Table element 0", 90 * MIB);
  EXPECT_EQ(memory.held(), 98 * MIB);
}

TEST(RequestMemory, ARenderOutsideARequestHoldsNothingButIsRefusedBeyondTheMachine) {
  EXPECT_NO_THROW(charge_memory(nullptr, "the canvas of Text element 0", 4 * MIB));
  EXPECT_THROW(charge_memory(nullptr, "the canvas of Text element 0", std::int64_t{1} << 62), std::runtime_error);
}

}  // namespace
}  // namespace labeld::renderer
