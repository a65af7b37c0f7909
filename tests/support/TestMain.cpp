#include <gtest/gtest.h>

#include "support/FakeHome.h"

// No test may touch the real home folder, Trash or settings: the whole process gets a fake
// home and fake XDG folders before any test runs.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  return bltest::runInFakeHome([] { return RUN_ALL_TESTS(); });
}
