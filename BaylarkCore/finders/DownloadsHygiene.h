#pragma once
#include <array>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "AppScanner.h"
#include "LocalizedText.h"
#include "ScanTree.h"

namespace baylark {

// Files directly inside the Downloads folder that have done their job. Only reads.
class DownloadsHygiene {
public:
  enum class Kind { installedInstaller, extractedArchive, duplicateDownload };
  static constexpr std::array<Kind, 3> allCases = {Kind::installedInstaller, Kind::extractedArchive,
                                                   Kind::duplicateDownload};
  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> fromRawValue(std::string_view text);
  static LocalizedText localizedTitle(Kind kind); // English and French

  struct Finding {
    int node = 0;
    Kind kind = Kind::duplicateDownload;
    std::string reason; // the installed application, the extracted folder or the earlier file
    // A double download's earlier file: it must still be there, unchanged, when the copy goes.
    int original = -1;
  };

  // (path of the earlier file, path of the numbered copy) -> same content?
  using SameContents = std::function<bool(const std::string &, const std::string &)>;

  static const std::set<std::string> &archiveExtensions();
  // Besides disk images and installer packages: the Linux package and image forms.
  static const std::set<std::string> &candidateInstallerExtensions();
  static const std::set<std::string> &installerExtensions(); // the same without "zip"

  // `installedApps`: names of the installed applications (display names, or bundle-style names
  // ending in ".app" or ".desktop", which are dropped). `installedPrograms`: real paths of the
  // programs installed apps run (AppScanner::installedPrograms); such a file is the app itself,
  // never its installer. A double download pairs two regular files the tree knows as such, never
  // a link or a FIFO. Largest findings first.
  static std::vector<Finding> findings(const ScanTree &tree, int downloads,
                                       const std::vector<std::string> &installedApps,
                                       const SameContents &sameContents,
                                       const std::set<std::string> &installedPrograms);
  // The names of the apps the application folders declare (each entry's "Name"), folder by
  // folder; a name in two folders is listed twice.
  // The names ("Name" of the entry) of the apps the application folders declare.
  static std::vector<std::string> installedAppNames(const AppLocations &locations);
  // The same for the live machine's application folders.
  static std::vector<std::string> installedAppNames();
  // The names of the apps the entries of one application folder declare; none when it cannot
  // be listed.
  static std::vector<std::string> appBundleNames(const std::string &folder);
  // Identical content, compared in 1 MiB blocks. Only two regular files are compared, each
  // opened without following a link and without blocking (a FIFO or a device is never read). A
  // file that cannot be opened or read is never the same as anything, so two unreadable files are
  // not duplicates.
  static bool sameContents(const std::string &first, const std::string &second);
  // The same, asking `stopped` before each block: once it answers true the files count as not
  // the same. Two large downloads take seconds to compare; a caller whose answer is no longer
  // wanted stops it here.
  static bool sameContentsUnless(const std::string &first, const std::string &second,
                                 const CancelTest &stopped);
  static std::string normalizedName(std::string_view name);
};

} // namespace baylark
