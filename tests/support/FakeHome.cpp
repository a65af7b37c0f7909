#include "support/FakeHome.h"

#include <cstdlib>
#include <string>

#include "support/TempDir.h"

namespace bltest {

int runInFakeHome(const std::function<int()> &body) {
  TempDir home;
  const std::string &h = home.path();
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
  unsetenv("XDG_DATA_DIRS");
  makeDirs(h + "/.local/share");
  return body();
}

} // namespace bltest
