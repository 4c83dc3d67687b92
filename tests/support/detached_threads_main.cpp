// The capture and connection threads these tests start are detached, as in the service, and
// may still be inside the camera module or the server when the tests end: leave the way the
// service does, without running destructors under them.

#include <cstdio>
#include <cstdlib>

#include <gtest/gtest.h>

int main(int argc, char** argv) {
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  std::fflush(stdout);
  std::fflush(stderr);
  std::_Exit(result);
}
