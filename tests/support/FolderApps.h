#pragma once
#include <string>

#include "AppScanner.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

namespace bltest {

// A test home's apps: entries in ~/.local/share/applications, the apps' own folders in
// ~/Applications, and an empty process table (no app runs).
inline baylark::AppLocations folderAppLocations(const TempDir &home) {
  baylark::AppLocations locations;
  locations.home = home.path();
  locations.folders = {{home / ".local/share/applications", baylark::AppFolderKind::desktop}};
  locations.ownAppFolders = {home / "Applications"};
  locations.procRoot = home / "no-proc";
  makeDirs(home / ".local/share/applications");
  makeDirs(home / "no-proc");
  return locations;
}

inline std::string folderAppEntry(const TempDir &home, const std::string &id) {
  return home / (".local/share/applications/" + id + ".desktop");
}

// An app with a folder of its own holding its program and `bytes` of data, declared by the
// entry of `id`; the folder's real path, as the listing gives it.
inline std::string addFolderApp(const TempDir &home, const std::string &id, const std::string &name,
                                size_t bytes = 4096, const std::string &version = "") {
  const std::string folder = home / ("Applications/" + name);
  writeFile(folder + "/run", "#!/bin/sh\n");
  writeFile(folder + "/data.bin", std::string(bytes, 'x'));
  std::string keys =
      "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=\"" + folder + "/run\" %U\n";
  if (!version.empty())
    keys += "X-AppImage-Version=" + version + "\n";
  writeFile(folderAppEntry(home, id), keys);
  return baylark::realPath(folder).value_or(folder);
}

} // namespace bltest
