/*
 * Swaps the process's home variables for paths in a temp folder through a scope object: its
 * constructor saves and then overwrites them, its destructor writes the saved values back.
 */
#include "support/FakeHome.h"

#include <cstdlib>
#include <string>

namespace bltest {

namespace {

const char *const homeVariables[] = {"HOME",           "XDG_DATA_HOME",  "XDG_CONFIG_HOME",
                                     "XDG_CACHE_HOME", "XDG_STATE_HOME", "XDG_DATA_DIRS"};

} // namespace

ScopedFakeHome::ScopedFakeHome() {
  for (const char *name : homeVariables) {
    const char *value = std::getenv(name);
    // An unset variable is kept as nullopt, apart from one set to an empty string, so the
    // destructor unsets the first and restores the second.
    saved_.emplace_back(name, value ? std::optional<std::string>(value) : std::nullopt);
  }
  const std::string &h = home_.path();
  setenv("HOME", h.c_str(), 1);
  setenv("XDG_DATA_HOME", (h + "/.local/share").c_str(), 1);
  setenv("XDG_CONFIG_HOME", (h + "/.config").c_str(), 1);
  setenv("XDG_CACHE_HOME", (h + "/.cache").c_str(), 1);
  setenv("XDG_STATE_HOME", (h + "/.local/state").c_str(), 1);
  unsetenv("XDG_DATA_DIRS");
  makeDirs(h + "/.local/share");
}

ScopedFakeHome::~ScopedFakeHome() {
  // This body runs before home_ is destroyed, so no variable still points at the folder when it
  // goes.
  for (const auto &[name, value] : saved_)
    if (value)
      setenv(name.c_str(), value->c_str(), 1);
    else
      unsetenv(name.c_str());
}

int runInFakeHome(const std::function<int()> &body) {
  ScopedFakeHome home;
  return body();
}

} // namespace bltest
