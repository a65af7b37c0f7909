#pragma once
#include <memory>
#include <string>
#include <unistd.h>

#include "RemovalGuard.h"
#include "TrashMover.h"
#include "platform/Paths.h"

namespace bltest {

// dpkg's own lists, read once per test process: what the application's guard asks.
inline std::shared_ptr<const baylark::DpkgPackageFiles> systemPackageLists() {
  static const auto lists =
      std::make_shared<const baylark::DpkgPackageFiles>(baylark::DpkgPackageFiles::dpkgInfoFolder);
  return lists;
}

// The removal guard as the application makes it (ModelEnv::system): `home` (the test process's
// $HOME, its fake home, unless given), the system's package lists and the freedesktop Trash at
// `trash` ($XDG_DATA_HOME/Trash unless given). Read as it is called.
inline baylark::RemovalGuard removalGuard(const std::string &home = {},
                                          const std::string &trash = {}) {
  baylark::RemovalGuard guard(home.empty() ? baylark::paths::homeFolder() : home,
                              systemPackageLists());
  guard.knowTrash(trash.empty() ? baylark::paths::xdgDataHome() + "/Trash" : trash, ::getuid());
  return guard;
}

// The guard handed to the moves of `trash`, which knows that Trash as the application's knows
// its own.
inline baylark::RemovalGuard guardOf(const baylark::FreedesktopTrash &trash,
                                     const std::string &home = {}) {
  return removalGuard(home, trash.homeTrashPath());
}

} // namespace bltest
