#include <cstdlib>
#include <gtest/gtest.h>
#include <string>

#include "support/TempDir.h"

// No test may touch the real home folder, Trash or settings: the whole process gets a fake
// home and fake XDG folders before any test runs.
int main(int argc, char **argv) {
  ::testing::InitGoogleTest(&argc, argv);
  bltest::TempDir home;
  const std::string &h = home.path();
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
  unsetenv("XDG_DATA_DIRS");
  bltest::makeDirs(h + "/.local/share");
  return RUN_ALL_TESTS();
}
