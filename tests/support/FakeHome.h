#pragma once
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/TempDir.h"

namespace bltest {

// Points HOME and the XDG folders at a fresh temp folder for as long as it lives, then puts back
// what they were and removes the folder: a test case that writes settings, autostart entries or
// the Trash leaves the next case the home it found.
class ScopedFakeHome {
public:
  ScopedFakeHome();
  ~ScopedFakeHome();
  ScopedFakeHome(const ScopedFakeHome &) = delete;
  ScopedFakeHome &operator=(const ScopedFakeHome &) = delete;

  const std::string &path() const { return home_.path(); }

private:
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
  TempDir home_;
};

// Points HOME and the XDG folders at a fresh temp folder, runs `body` and removes the folder.
// Every test main goes through here, so no test touches the real home, Trash or settings.
int runInFakeHome(const std::function<int()> &body);

} // namespace bltest
