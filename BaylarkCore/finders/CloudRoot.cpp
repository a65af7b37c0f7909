/*
 * Finds the folders under a home directory that sync services keep and gives each a provider, a
 * kind, a name and perhaps an account. discoverRoots drives the rest: it lists two fixed parent
 * folders with listNames, turns app folder names into bundle identifiers and provider folder names
 * into provider and account, then sorts each group by the name shown. The parsing helpers work on
 * text alone and touch no disk. The provider functions map the enum to its stored, shown and
 * bundle names, and the hash at the end lets roots serve as keys in unordered containers.
 */
#include "CloudRoot.h"

#include <algorithm>
#include <cerrno>
#include <dirent.h>
#include <fcntl.h>
#include <functional>
#include <sys/stat.h>
#include <unistd.h>

#include "EnumTable.h"
#include "Text.h"
#include "TextSplit.h"
#include "Utf8.h"
#include "platform/FileSystem.h"

namespace baylark {
namespace {

// Spaces and tabs only: line breaks are left to isLineBreak, so a caller chooses whether trimming
// may remove them.
bool isWhiteSpace(char32_t c) {
  return c == 0x20 || c == 0x09 || c == 0xA0 || c == 0x1680 || (c >= 0x2000 && c <= 0x200A) ||
         c == 0x202F || c == 0x205F || c == 0x3000;
}

bool isLineBreak(char32_t c) {
  return (c >= 0x0A && c <= 0x0D) || c == 0x85 || c == 0x2028 || c == 0x2029;
}

// These characters are invisible, so containerDisplayName strips them too; otherwise a shown name
// could differ from the folder name by nothing a user can see.
bool isDirectionMark(char32_t c) {
  return c == 0x200E || c == 0x200F || (c >= 0x202A && c <= 0x202C);
}

// Cuts whole code points from both ends for as long as drop accepts them. Invalid UTF-8 stops the
// cut at that end, so damaged bytes are kept as they are. If everything is dropped, begin reaches
// end, the second loop does not run and the result is empty.
std::string trimmed(std::string_view text, const std::function<bool(char32_t)> &drop) {
  size_t begin = 0, end = text.size();
  while (begin < end) {
    const Utf8Sequence first = utf8At(text, begin);
    if (!first.valid || !drop(first.point))
      break;
    begin += first.length;
  }
  while (end > begin) {
    const Utf8Sequence last = utf8Before(text, end);
    if (!last.valid || !drop(last.point))
      break;
    end -= last.length;
  }
  return std::string(text.substr(begin, end - begin));
}

std::string trimWhiteSpace(std::string_view text) { return trimmed(text, isWhiteSpace); }

std::string trimWhiteSpaceAndLineBreaks(std::string_view text) {
  return trimmed(text, [](char32_t c) { return isWhiteSpace(c) || isLineBreak(c); });
}

// Ten ASCII capitals or digits, as in "AB12CD34EF". One lower-case letter is enough to fail, which
// keeps ordinary name parts such as "org" from being taken for a prefix.
bool isTeamIdentifier(std::string_view part) {
  return part.size() == 10 && std::all_of(part.begin(), part.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Uses stat and not lstat, so a symbolic link to a folder counts as a folder; a missing or
// unreadable path does not.
bool isFolder(const std::string &path) {
  struct stat info;
  return ::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

// Prefers the name the source shows, unless that is empty after trimming or merely repeats the raw
// folder name. It then falls back to the last part of the bundle identifier: "org.example.Notes"
// gives "Notes".
std::string containerDisplayName(const UbiquitySource &source, const std::string &path,
                                 const std::string &folderName, const std::string &bundleId) {
  if (const auto shown = source.displayName(path)) {
    std::string name = trimmed(
        *shown, [](char32_t c) { return isWhiteSpace(c) || isLineBreak(c) || isDirectionMark(c); });
    if (!name.empty() && name != folderName)
      return name;
  }
  const auto parts = splitDroppingEmpty(bundleId, '.');
  return parts.empty() ? folderName : parts.back();
}

// The prefix in lower case with everything but letters and digits (Unicode classes) removed: a
// no-break space goes like any other space, "Dröpbox" keeps its "ö" and so matches no key.
std::string providerKey(std::string_view prefix) {
  const std::string lower = text::lowercased(std::string(prefix));
  std::string key;
  for (size_t at = 0; at < lower.size();) {
    const size_t length = utf8At(lower, at).length;
    const std::string character = lower.substr(at, length);
    if (text::onlyLettersNumbersOr(character, ""))
      key += character;
    at += length;
  }
  return key;
}

} // namespace

namespace {

using Provider = CloudProvider;
// One table serves both directions, so each raw value written by rawValue is read back as the same
// provider. These spellings are apart from displayName's: "oneDrive" here, "OneDrive" there.
constexpr EnumTable
    providers(std::to_array<EnumCase<Provider>>({{Provider::iCloud, "iCloud"},
                                                 {Provider::dropbox, "dropbox"},
                                                 {Provider::oneDrive, "oneDrive"},
                                                 {Provider::googleDrive, "googleDrive"},
                                                 {Provider::box, "box"},
                                                 {Provider::other, "other"}}));

} // namespace

std::string rawValue(CloudProvider provider) { return std::string(providers.rawValue(provider)); }

std::optional<CloudProvider> cloudProviderFromRawValue(std::string_view raw) {
  return providers.fromRawValue(raw);
}

std::string displayName(CloudProvider provider) {
  switch (provider) {
  case CloudProvider::iCloud:
    return "iCloud";
  case CloudProvider::dropbox:
    return "Dropbox";
  case CloudProvider::oneDrive:
    return "OneDrive";
  case CloudProvider::googleDrive:
    return "Google Drive";
  case CloudProvider::box:
    return "Box";
  case CloudProvider::other:
    return "Cloud";
  }
  // Reached only by a value outside the enumerators. With no default label in the switch, a
  // compiler can still warn when a new provider lacks a case.
  return "Cloud";
}

std::string symbolName(CloudProvider provider) {
  return provider == CloudProvider::iCloud ? "icloud" : "cloud";
}

// iCloud and other give nothing, so callers must handle an absent identifier.
std::optional<std::string> bundleIdentifier(CloudProvider provider) {
  switch (provider) {
  case CloudProvider::dropbox:
    return "com.getdropbox.dropbox";
  case CloudProvider::oneDrive:
    return "com.microsoft.OneDrive";
  case CloudProvider::googleDrive:
    return "com.google.drivefs";
  case CloudProvider::box:
    return "com.box.desktop";
  case CloudProvider::iCloud:
  case CloudProvider::other:
    return std::nullopt;
  }
  return std::nullopt;
}

std::string CloudRoot::displayName() const { return account ? name + " (" + *account + ")" : name; }

namespace CloudFiles {

std::optional<std::vector<std::string>> listNames(const std::string &path, bool followLink) {
  // O_NOFOLLOW concerns only the last path component; links higher up in the path are still
  // followed. O_DIRECTORY makes the open fail for anything but a folder.
  const int flags = O_RDONLY | O_DIRECTORY | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW);
  UniqueFd fd(::open(path.c_str(), flags));
  if (fd.get() < 0)
    return std::nullopt;
  // If fdopendir fails it has not taken the descriptor, and fd still closes it on return. Once it
  // succeeds, fd has to let go, or the descriptor would be closed twice.
  const UniqueDir dir(::fdopendir(fd.get()));
  if (!dir)
    return std::nullopt;
  fd.fd = -1; // the stream owns it now
  std::vector<std::string> names;
  // readdir returns null both at the end and on an error, and only errno tells them apart, so it
  // has to be zero before the loop. A listing that breaks off midway is thrown away, not returned
  // in part.
  errno = 0;
  while (const dirent *entry = ::readdir(dir.get())) {
    const std::string_view name = entry->d_name;
    if (name != "." && name != "..")
      names.emplace_back(name);
  }
  if (errno != 0)
    return std::nullopt;
  std::sort(names.begin(), names.end());
  return names;
}

std::optional<std::string> bundleIdentifierOfFolder(std::string_view folderName) {
  auto parts = splitDroppingEmpty(folderName, '~');
  // Removes at most one leading part. A folder name without such a prefix keeps all its parts:
  // "com~example~Notes" gives "com.example.Notes".
  if (!parts.empty() && (parts.front() == "iCloud" || isTeamIdentifier(parts.front())))
    parts.erase(parts.begin());
  // A single remaining part is not accepted as an identifier, so "iCloud~Notes" gives nothing and
  // discoverRoots passes over that folder.
  if (parts.size() < 2)
    return std::nullopt;
  std::string joined = parts.front();
  for (size_t i = 1; i < parts.size(); ++i)
    joined += "." + parts[i];
  return joined;
}

FileProviderName parseFileProviderFolderName(std::string_view folderName) {
  const std::string whole = trimWhiteSpaceAndLineBreaks(folderName);
  std::string prefix = whole;
  std::optional<std::string> account;
  // Only the first hyphen separates, so an account may contain more of them: "Dropbox - Team-A"
  // gives "Dropbox" and "Team-A". Nothing but spaces after the hyphen leaves the account absent.
  if (const size_t dash = whole.find('-'); dash != std::string::npos) {
    prefix = trimWhiteSpace(std::string_view(whole).substr(0, dash));
    std::string rest = trimWhiteSpace(std::string_view(whole).substr(dash + 1));
    if (!rest.empty())
      account = std::move(rest);
  }
  // Matching on the reduced key lets case, spaces and punctuation vary: "Google Drive" and
  // "GoogleDrive" both become "googledrive".
  const std::string key = providerKey(prefix);
  if (key == "icloud" || key == "iclouddrive")
    return {CloudProvider::iCloud, "iCloud", account};
  if (key == "dropbox")
    return {CloudProvider::dropbox, "Dropbox", account};
  if (key == "onedrive") {
    // "OneDrive-SharedLibraries-Contoso" arrives here with the account "SharedLibraries-Contoso"
    // and leaves with "Contoso, shared libraries". The test ignores ASCII case, while the rest of
    // the account keeps its own spelling.
    static constexpr std::string_view shared = "sharedlibraries-";
    if (account && text::asciiLowercased(*account).starts_with(shared))
      account = account->substr(shared.size()) + ", shared libraries";
    return {CloudProvider::oneDrive, "OneDrive", account};
  }
  if (key == "googledrive" || key == "googledrivefs" || key == "drivefs")
    return {CloudProvider::googleDrive, "Google Drive", account};
  if (key == "box" || key == "boxdrive") {
    // "Box-Box" repeats the provider where an account would stand; dropping it avoids showing "Box
    // (Box)".
    if (account && text::asciiLowercased(*account) == "box")
      account.reset();
    return {CloudProvider::box, "Box", account};
  }
  // An unknown provider keeps the prefix in its original spelling. The whole text stands in when
  // the name begins with a hyphen and the prefix is therefore empty.
  return {CloudProvider::other, prefix.empty() ? whole : prefix, account};
}

bool localizedStandardLess(std::string_view a, std::string_view b) {
  return text::localizedStandardCompare(std::string(a), std::string(b)) < 0;
}

std::vector<CloudRoot> discoverRoots(const std::string &home, const UbiquitySource &source) {
  std::vector<CloudRoot> roots;
  // Folders of these names on a system without a sync service are ordinary local folders.
  if (!source.isAvailable())
    return roots;
  // Both "/home/u" and "/home/u/" lead to the same root paths. That matters because a root is
  // identified by its path.
  const std::string base = home.ends_with('/') ? home : home + "/";
  const std::string mobile = base + "Library/Mobile Documents";
  static constexpr std::string_view driveName = "com~apple~CloudDocs";

  const std::string drive = mobile + "/" + std::string(driveName);
  if (isFolder(drive))
    roots.push_back({drive,
                     CloudProvider::iCloud,
                     {CloudRoot::Kind::Case::iCloudDrive, ""},
                     "iCloud Drive",
                     std::nullopt});

  std::vector<CloudRoot> appFolders;
  for (const std::string &name : listNames(mobile, true).value_or(std::vector<std::string>{})) {
    const std::string path = mobile + "/" + name;
    // The drive folder already has its own root, and without this test it would appear again as
    // the app "com.apple.CloudDocs".
    if (name == driveName || name.starts_with('.') || !isFolder(path))
      continue;
    const auto bundleId = bundleIdentifierOfFolder(name);
    if (!bundleId)
      continue;
    appFolders.push_back({path,
                          CloudProvider::iCloud,
                          {CloudRoot::Kind::Case::iCloudAppData, *bundleId},
                          containerDisplayName(source, path, name, *bundleId),
                          std::nullopt});
  }
  // listNames returned byte order and the sort is stable, so folders with equal names keep a
  // repeatable order.
  std::stable_sort(appFolders.begin(), appFolders.end(), [](const auto &a, const auto &b) {
    return localizedStandardLess(a.name, b.name);
  });

  std::vector<CloudRoot> providerFolders;
  const std::string storage = base + "Library/CloudStorage";
  for (const std::string &name : listNames(storage, true).value_or(std::vector<std::string>{})) {
    const std::string path = storage + "/" + name;
    if (name.starts_with('.') || !isFolder(path))
      continue;
    // The payload keeps the folder name as listed, while name and account hold the parsed parts,
    // which can be moved because parsed is not used again.
    FileProviderName parsed = parseFileProviderFolderName(name);
    providerFolders.push_back({path,
                               parsed.provider,
                               {CloudRoot::Kind::Case::fileProvider, name},
                               std::move(parsed.name),
                               std::move(parsed.account)});
  }
  // Sorts on the name with its account, so several accounts of one provider also come out in
  // order.
  std::stable_sort(providerFolders.begin(), providerFolders.end(),
                   [](const auto &a, const auto &b) {
                     return localizedStandardLess(a.displayName(), b.displayName());
                   });

  roots.insert(roots.end(), appFolders.begin(), appFolders.end());
  roots.insert(roots.end(), providerFolders.begin(), providerFolders.end());
  return roots;
}

} // namespace CloudFiles
} // namespace baylark

// Mixes in the same fields that operator== compares, so equal roots get equal hashes. A field
// added to CloudRoot may be left out here, but one that equality ignores must not be added. The
// shifts make the order of the combine calls matter.
size_t std::hash<baylark::CloudRoot>::operator()(const baylark::CloudRoot &root) const noexcept {
  size_t seed = 0;
  const auto combine = [&seed](size_t value) {
    seed ^= value + 0x9e3779b97f4a7c15ULL + (seed << 6) + (seed >> 2);
  };
  const std::hash<std::string> text;
  combine(text(root.url));
  combine(static_cast<size_t>(root.provider));
  combine(static_cast<size_t>(root.kind.kind));
  combine(text(root.kind.payload));
  combine(text(root.name));
  combine(root.account ? text(*root.account) + 1 : 0);
  return seed;
}
