#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "LocalizedText.h"
#include "platform/DesktopEntry.h"
#include "platform/RunningApplications.h"

namespace baylark {

class ProcessSource;

// One installed application, declared by a desktop entry.
struct InstalledApp {
  // Flatpak and Snap apps play the store's role, the distribution's own apps the system
  // vendor's role; everything else is a third party's.
  enum class Source { appStore, apple, thirdParty };

  std::string url;  // the AppImage file or the app's own folder when there is one, else the entry
  std::string name; // shown to the user
  std::string fileName;                  // last component of url without its extension, untrimmed
  std::optional<std::string> bundleName; // the entry's unlocalized "Name"
  std::optional<std::string> bundleIdentifier; // the desktop-file id (Flatpak: the app id)
  std::optional<std::string> version;          // "X-AppImage-Version"
  std::optional<std::string> executableName;   // the program of "Exec", without its folder
  std::optional<std::string> windowClass;      // "StartupWMClass"
  // "Exec" names a program by its path and nothing is there any more: the app was removed and
  // left its entry behind (then `url` is the entry).
  bool programMissing = false;
  std::optional<uint64_t> bytes;   // size of url; absent until measured and when unknown
  std::optional<int64_t> lastUsed; // seconds since 1970
  Source source = Source::thirdParty;
  bool isRunning = false;
  bool isProtected = false;
  std::string desktopEntry; // the .desktop file that declares the app

  bool operator==(const InstalledApp &) const = default;

  static std::string_view rawValue(Source source);
  static std::optional<Source> sourceFromRawValue(std::string_view raw);
  static LocalizedText label(Source source);
  static const std::vector<Source> &allSources();
};

// Every place the listing reads; tests point each one at a fixture.
struct AppLocations {
  std::string home;
  std::vector<ApplicationFolder> folders;
  // Entries below these are the distribution's own (its package manager removes them).
  std::vector<std::string> distributionFolders;
  // Programs below these are the distribution's own too.
  std::vector<std::string> distributionPrograms;
  // Folders under which an app keeps a folder of its own (~/Applications, ~/.local/opt, /opt).
  // One that is a link holds no app's own folder: it may lead anywhere, home included.
  std::vector<std::string> ownAppFolders;
  // The user's own folders (Desktop, Documents, ...): never an app's own folder.
  std::vector<std::string> userFolders;
  std::string snapRoot;
  std::string procRoot;
  std::string recentlyUsedFile; // recently-used.xbel; empty for none
  std::string ownExecutable;    // this program, protected wherever it lies
};

// A desktop entry found in an application folder.
struct DesktopEntryFile {
  std::string path;
  std::string id; // relative path with "/" as "-", without ".desktop"
  AppFolderKind kind = AppFolderKind::desktop;
  std::string folder;
  // Entries of the same id in later folders, hidden by this one (a user's override).
  std::vector<DesktopEntryFile> shadowed;
};

struct RunningApps {
  std::set<std::string> executables; // real paths of running programs
  std::set<std::string> identifiers; // lower-cased app ids of running Flatpak apps
};

namespace AppScanner {

// Our own desktop-file id: the name of our desktop entry and autostart entry.
inline constexpr const char *ownDesktopFileId = "app.baylark.Baylark";

// Lower-cased, as identifiers are compared.
const std::set<std::string> &ownBundleIdentifiers();
const std::set<std::string> &protectedBundleIdentifiers();

// True when the path, as written or with its links resolved, is home or holds it, or is, holds
// or lies in one of the user's folders: the user's files, never one app's own.
bool holdsUserFiles(const std::string &path, const std::string &home,
                    const std::vector<std::string> &userFolders);

// The live machine's places for this home.
AppLocations defaultLocations(const std::string &home);

// With `withLastUsed`, an app's last use is its newest registration in recently-used.xbel, else
// the access time of the program only it runs (relatime: within a day of its last start), else
// unknown.
std::vector<InstalledApp> installedApps(const AppLocations &locations,
                                        const std::optional<RunningApps> &running,
                                        bool withLastUsed);
// Each entry once: the first of a desktop-file id wins, as the XDG menu rules say, and keeps
// the later ones of its id in `shadowed`.
std::vector<DesktopEntryFile> desktopEntries(const std::vector<ApplicationFolder> &folders);
InstalledApp::Source classifySource(const std::string &entryPath, bool managedByStore,
                                    const AppLocations &locations);
RunningApps runningApps(const std::string &procRoot);
RunningApps runningApps(const ProcessSource &processes);
// Newest use per lower-cased application name or program, from recently-used.xbel.
std::map<std::string, int64_t> lastUses(const std::string &recentlyUsedFile);

// `bytes` is nothing when the size could not be measured.
using SizeCallback =
    std::function<void(const std::string &path, const std::optional<uint64_t> &bytes)>;
// The same apps in the same order with `bytes` set where it could be measured; at most
// `concurrency` measured at once. The callback runs on the measuring threads.
std::vector<InstalledApp> measureSizes(std::vector<InstalledApp> apps, int concurrency,
                                       const SizeCallback &onSized = {});

// What tells the app's running processes apart: its own folder or AppImage (none when the app is
// only its entry), its entry, and its identifier as desktop-file id and Flatpak app id.
AppProcessMatch processMatch(const InstalledApp &app);

// Real paths of the programs the shown apps run, AppImages included.
std::set<std::string> installedPrograms(const AppLocations &locations);

} // namespace AppScanner

} // namespace baylark
