#pragma once
#include <functional>

namespace bltest {

// Points HOME and the XDG folders at a fresh temp folder, runs `body` and removes the folder.
// Every test main goes through here, so no test touches the real home, Trash or settings.
int runInFakeHome(const std::function<int()> &body);

} // namespace bltest
