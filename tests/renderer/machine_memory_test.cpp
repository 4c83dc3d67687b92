#include "renderer/machine_memory.hpp"

#include <cstdint>
#include <limits>
#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace labeld::renderer {
namespace {

constexpr std::int64_t MIB = std::int64_t{1} << 20;

struct MachineCase {
  std::int64_t machine_bytes;
  std::int64_t estimated_bytes;
  bool refused;
};

// The board of 512 MiB holds work up to 320 MiB; a picture near the pixel cap (about 950
// MB by its estimate) is refused there and on a 1 GiB board, and prints on larger ones.
// The service's 384 MiB on the board hold the largest label's print; a smaller machine
// shrinks the shared budgets and still serves small work.
TEST(MachineMemory, WorkThatTheMachineCannotHoldIsRefused) {
  for (const MachineCase& c : {MachineCase{512 * MIB, 320 * MIB, false}, MachineCase{512 * MIB, 320 * MIB + 1, true},
                               MachineCase{1024 * MIB, 950'000'000, true}, MachineCase{2048 * MIB, 950'000'000, false},
                               MachineCase{384 * MIB, LARGEST_PRINT_BYTES, false},
                               MachineCase{100 * MIB, 14 * MIB, false}, MachineCase{100 * MIB, 15 * MIB, true}}) {
    const auto check = [&] { refuse_beyond_machine("the picture", c.estimated_bytes, c.machine_bytes); };
    if (c.refused) {
      EXPECT_THROW(check(), std::runtime_error) << c.machine_bytes << " " << c.estimated_bytes;
    } else {
      EXPECT_NO_THROW(check()) << c.machine_bytes << " " << c.estimated_bytes;
    }
  }
}

TEST(MachineMemory, TheRefusalNamesTheNeedAndWhatTheMachineHas) {
  try {
    refuse_beyond_machine("the picture", 950'000'000, 512 * MIB);
    FAIL() << "not refused";
  } catch (const std::runtime_error& failure) {
    EXPECT_EQ(std::string(failure.what()),
              "the picture needs about 906 MiB of memory, and this machine has 512 MiB, of which 192 MiB are kept "
              "for the rest of the service");
  }
}

// A machine whose memory cannot be told (or that has more than any picture needs) refuses nothing.
TEST(MachineMemory, ThisMachineIsMeasuredAndUnknownMemoryRefusesNothing) {
  EXPECT_GT(physical_memory_bytes(), 256 * MIB);
  EXPECT_NO_THROW(refuse_beyond_machine("the picture", 950'000'000, std::numeric_limits<std::int64_t>::max()));
}

}  // namespace
}  // namespace labeld::renderer
