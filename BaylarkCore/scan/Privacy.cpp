/*
 * Lists the places under a home folder that count as protected, and answers for Linux whether
 * access is complete. Most of the list is a fixed table joined to the home given; photo libraries
 * are found by reading Pictures, since their names vary.
 */
#include "Privacy.h"

#include <array>
#include <dirent.h>
#include <string_view>

#include "platform/FileSystem.h"

namespace baylark {
namespace {

// Relative to the home folder, with no leading slash. The size must follow the table: a spare slot
// would be an empty name, which protectedPaths would turn into the home folder itself.
constexpr std::array<std::string_view, 23> guardedFolders = {
    "Desktop",
    "Documents",
    "Downloads",
    "Library/Mail",
    "Library/Messages",
    "Library/Safari",
    "Library/Cookies",
    "Library/Calendars",
    "Library/Reminders",
    "Library/HomeKit",
    "Library/IdentityServices",
    "Library/Suggestions",
    "Library/Metadata/CoreSpotlight",
    "Library/PersonalizationPortrait",
    "Library/Application Support/AddressBook",
    "Library/Application Support/CallHistoryDB",
    "Library/Application Support/CallHistoryTransactions",
    "Library/Application Support/com.apple.TCC",
    "Library/Application Support/Knowledge",
    "Library/Application Support/FaceTime",
    "Library/Containers",
    "Library/Group Containers",
    "Library/Mobile Documents",
};

// Linux has no separate data volume, so no path has a second spelling to exclude as well.
constexpr std::string_view dataVolumePrefix = "";

} // namespace

bool Privacy::hasFullDiskAccess() { return LinuxAccessProbe().hasFullDiskAccess(); }

// Nothing checks that the table's folders exist, so the list may name missing ones.
std::vector<std::string> Privacy::protectedPaths(const std::string &home) {
  std::vector<std::string> paths;
  for (std::string_view folder : guardedFolders)
    paths.push_back(home + "/" + std::string(folder));
  // A Pictures folder that cannot be opened adds nothing, and the rest of the list stands.
  if (const UniqueDir pictures = openFolder(home + "/Pictures")) {
    while (const dirent *entry = ::readdir(pictures.get()))
      if (std::string_view(entry->d_name).ends_with(".photoslibrary"))
        paths.push_back(home + "/Pictures/" + entry->d_name);
  }
  if (!dataVolumePrefix.empty()) {
    // The count is fixed first because the loop appends to the list it reads.
    const size_t count = paths.size();
    for (size_t i = 0; i < count; ++i)
      paths.push_back(std::string(dataVolumePrefix) + paths[i]);
  }
  return paths;
}

std::optional<std::string> Privacy::settingsURL() { return std::nullopt; }

} // namespace baylark
