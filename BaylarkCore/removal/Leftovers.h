#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "AppScanner.h"
#include "RemovalGuard.h"

namespace baylark {

// One thing an application left behind.
struct Leftover {
  enum class Kind {
    applicationSupport,
    caches,
    preferences,
    containers,
    groupContainers,
    savedState,
    logs,
    httpStorages,
    webKit,
    cookies,
    launchAgents,
    launchDaemons,
    crashReports,
    other
  };

  std::string path;
  Kind kind = Kind::other;
  std::optional<uint64_t> bytes; // nothing when it could not be measured
  bool requiresAdmin = false;
  // Named only like one of the app's names too generic to match by: listed for the user to
  // look at, never taken unless the user switches it on.
  bool forReview = false;

  bool operator==(const Leftover &) const = default;

  static std::string_view rawValue(Kind kind);
  static std::optional<Kind> kindFromRawValue(std::string_view raw);
  static LocalizedText label(Kind kind);
  static const std::vector<Kind> &allKinds();
};

// Where one search looks; tests point every folder at a fixture.
struct LeftoverSearch {
  std::string home;
  // The XDG base folders; empty ones are the home's defaults (~/.local/share, ~/.cache,
  // ~/.config, ~/.local/state).
  std::string dataHome, cacheHome, configHome, stateHome;
  std::optional<std::string>
      systemConfig; // "/etc/xdg": its autostart entries need an administrator
  std::optional<std::string> crashReports; // "/var/crash"
  std::set<std::string> installedBundleIdentifiers;
  // Places the user has not granted access to (none on Linux unless the scan is limited).
  std::vector<std::string> exclusions;
  // The user's own folders (Desktop, Documents, ...): a place that leads into one holds the
  // user's files, never an app's leftover.
  std::vector<std::string> userFolders;

  static LeftoverSearch live(const std::string &home,
                             std::set<std::string> installedBundleIdentifiers);
};

namespace Leftovers {

const std::set<std::string> &stopWords();
// Lower-cased names of the folders and files the XDG places keep for everyone (the desktops'
// and shared tools' own too): never the leftover of one app, whatever its name.
const std::set<std::string> &sharedPlaceNames();

bool isPlainName(const std::string &text);
bool isDistinctiveToken(const std::string &text);
// The last part of a reverse-DNS desktop-file id (three parts or more): "Zed" of "dev.zed.Zed".
std::optional<std::string> identifierName(const InstalledApp &app);
// The name of the program "Exec" runs when it is the app's own: it lies in the app's own folder
// or AppImage, or the app is gone and left its entry. A program the entry only names (an
// interpreter, a launcher of many) says nothing of one app.
std::optional<std::string> ownProgramName(const InstalledApp &app);
// A three-character name is distinctive only when the app's reverse-DNS id ends with it and its
// vendor part, name, window class or own program says the same ("Zed" of "dev.zed.Zed"); never a
// stop word.
bool isVouchedShortName(const std::string &text, const InstalledApp &app);
// The name the id's last part, the window class and the own program's name all give (letter case
// ignored), of four characters or more: three witnesses make even a generic word ("editor" of
// "dev.example.Editor" running ~/.local/opt/editor/editor) the app's own.
std::optional<std::string> agreedName(const InstalledApp &app);
// The names by which the search matches folders: the name, the file name, the unlocalized name,
// then the id's last part, the window class and the own program's name; each distinctive (or a
// vouched short name, or the agreed name) and taken once, letter case ignored.
std::vector<std::string> nameTokens(const InstalledApp &app);
bool looksLikeBundleIdentifier(const std::string &text);
bool sharesVendorPrefix(const std::string &identifier, const std::set<std::string> &others);
bool belongsToOtherApp(const std::string &stem, const std::string &own,
                       const std::set<std::string> &others);
bool looksLikeTeamIdentifier(const std::string &text);
std::string groupContainerStem(const std::string &name);
bool groupContainerBelongs(const std::string &name, const std::string &ownBundleIdentifier,
                           const std::set<std::string> &others, bool vendorMatchAllowed);
// True when the path lies at least one level inside one of the place folders (so a place
// folder itself is never a leftover). Letter case is ignored.
bool isBelowLibrary(const std::string &path, const std::vector<std::string> &places);

// The app's leftovers in the search's places, largest first, those of unknown size last.
std::vector<Leftover> find(const InstalledApp &app, const LeftoverSearch &search);
// What find gives, then the entries of the name places named only like one of the app's names
// refused as too generic (a stop word, a three-character name nothing vouches for, an agreed
// name another installed app's id ends with too), marked forReview, in the same order.
std::vector<Leftover> findWithReview(const InstalledApp &app, const LeftoverSearch &search);

} // namespace Leftovers

// An application with its leftovers: exactly what an uninstall moves to the Trash.
struct UninstallPlan {
  InstalledApp app;
  std::vector<Leftover> leftovers;

  bool operator==(const UninstallPlan &) const = default;

  std::vector<Leftover> removableLeftovers() const;
  std::vector<Leftover> adminLeftovers() const;
  // The app first, then its desktop entry when that is a separate file, then the removable
  // leftovers, each with its size (nothing when unknown); nothing for a protected app. What an
  // uninstall asks the removal road to move: the road's guard refuses at the act. Reads no file.
  std::vector<std::pair<std::string, std::optional<uint64_t>>> items() const;
  // The same, leaving out what `guard` refuses: nothing for an app the guard refuses, since
  // nothing of it goes without it. Asks the guard by path: blocking, off the main thread.
  std::vector<std::pair<std::string, std::optional<uint64_t>>>
  trashItems(const RemovalGuard &guard) const;
  std::vector<std::string> trashPaths(const RemovalGuard &guard) const;
  // The sizes of items(), what the uninstall asks to move: nothing when one is unknown (the
  // app's too, until it is measured). Reads no file; what the guard refuses at the act is told
  // then.
  std::optional<uint64_t> totalBytes() const;
};

} // namespace baylark
