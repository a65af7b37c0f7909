#pragma once
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/CloudPlatform.h"

namespace baylark {

enum class CloudProvider { iCloud, dropbox, oneDrive, googleDrive, box, other };

inline constexpr CloudProvider allCloudProviders[] = {
    CloudProvider::iCloud,      CloudProvider::dropbox, CloudProvider::oneDrive,
    CloudProvider::googleDrive, CloudProvider::box,     CloudProvider::other};

std::string rawValue(CloudProvider provider);
// Nothing for a text that names no provider.
std::optional<CloudProvider> cloudProviderFromRawValue(std::string_view raw);
std::string displayName(CloudProvider provider);
std::string symbolName(CloudProvider provider);
std::optional<std::string> bundleIdentifier(CloudProvider provider);

// One folder a sync service keeps; identified by its path.
struct CloudRoot {
  struct Kind {
    enum class Case { iCloudDrive, iCloudAppData, fileProvider };
    Case kind = Case::iCloudDrive;
    // The bundle identifier of an app folder, the listed name of a file-provider folder.
    std::string payload;
    bool operator==(const Kind &) const = default;
  };

  std::string url;
  CloudProvider provider = CloudProvider::other;
  Kind kind;
  std::string name;
  std::optional<std::string> account;

  const std::string &id() const { return url; }
  std::string displayName() const; // "name (account)" with an account
  std::string symbolName() const { return baylark::symbolName(provider); }
  bool operator==(const CloudRoot &) const = default;
};

namespace CloudFiles {

// The synced folders under a home folder: iCloud Drive, the apps' iCloud folders, then the
// file-provider folders. Never fails: a place that cannot be listed gives no roots, and a source
// that knows no sync service (Linux's) gives none at all.
std::vector<CloudRoot> discoverRoots(const std::string &home,
                                     const UbiquitySource &source = liveUbiquitySource());

// "iCloud~org~example~Notes" and "AB12CD34EF~org~example~Notes" give "org.example.Notes".
std::optional<std::string> bundleIdentifierOfFolder(std::string_view folderName);

struct FileProviderName {
  CloudProvider provider;
  std::string name;
  std::optional<std::string> account;
};
// "Dropbox - Team" gives dropbox, "Dropbox", "Team".
FileProviderName parseFileProviderFolderName(std::string_view folderName);

// The file browser's order: case-insensitive, digit runs compared by value.
bool localizedStandardLess(std::string_view a, std::string_view b);

// Names directly inside a folder in byte order, so walks are repeatable; nothing when the
// folder cannot be listed. A symbolic link at the path is listed only with followLink.
std::optional<std::vector<std::string>> listNames(const std::string &path, bool followLink);

} // namespace CloudFiles
} // namespace baylark

template <> struct std::hash<baylark::CloudRoot> {
  size_t operator()(const baylark::CloudRoot &root) const noexcept;
};
