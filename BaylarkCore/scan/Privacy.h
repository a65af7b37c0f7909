#pragma once
#include <optional>
#include <string>
#include <vector>

#include "platform/AccessProbe.h"

namespace baylark::Privacy {

// The answer of the live probe (granted on Linux).
bool hasFullDiskAccess();

// The guarded places of the home folder `home`, in a fixed order, then every photo library
// ("*.photoslibrary") found in its Pictures folder. A limited scan excludes them and the
// leftover search skips them.
std::vector<std::string> protectedPaths(const std::string &home);

// The settings page that grants full disk access: none on Linux.
std::optional<std::string> settingsURL();

} // namespace baylark::Privacy
