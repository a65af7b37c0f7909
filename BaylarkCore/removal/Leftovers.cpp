/*
 * Finds what an installed app leaves behind in the user's data, cache, config and state folders,
 * in ~/.var/app, in the autostart folders and among crash reports, and works out what can go to
 * the Trash with the app. LeftoverSearch says where to look; findWithReview turns the app's
 * identifier and names into names and prefixes to match, and a SearchContext lists the folders and
 * records the matches that pass its checks. A second pass over generic names records entries
 * marked for review, which find drops. UninstallPlan reduces its leftovers to paths and sizes, and
 * trashItems lets the RemovalGuard refuse them. The sets of words and of other apps' identifiers
 * must hold lower-case text, because lower-cased names are looked up in them.
 */
#include "Leftovers.h"

#include "DiskScanner.h"
#include "EnumTable.h"
#include "RemovalGuard.h"
#include "Text.h"
#include "TextSplit.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace baylark {

namespace {

using Kind = Leftover::Kind;
// A row ties a kind to its raw text and its English and French labels, so the conversions both
// ways, the list of kinds and the labels cannot drift apart.
constexpr EnumTable kindTable(std::to_array<EnumCase<Kind>>({
    {Kind::applicationSupport, "applicationSupport", "Application Support", "Données de l'app"},
    {Kind::caches, "caches", "Caches", "Caches"},
    {Kind::preferences, "preferences", "Preferences", "Préférences"},
    {Kind::containers, "containers", "Container", "Conteneur"},
    {Kind::groupContainers, "groupContainers", "Shared container", "Conteneur partagé"},
    {Kind::savedState, "savedState", "Saved window state", "État des fenêtres"},
    {Kind::logs, "logs", "Logs", "Journaux"},
    {Kind::httpStorages, "httpStorages", "Web storage", "Stockage web"},
    {Kind::webKit, "webKit", "WebKit data", "Données WebKit"},
    {Kind::cookies, "cookies", "Cookies", "Cookies"},
    {Kind::launchAgents, "launchAgents", "Launch agents", "Agents de lancement"},
    {Kind::launchDaemons, "launchDaemons", "Launch daemons", "Daemons de lancement"},
    {Kind::crashReports, "crashReports", "Crash reports", "Rapports de plantage"},
    {Kind::other, "other", "Other", "Autres"},
}));

using text::lowercased;

using text::endsWith;
using text::startsWith;

// Paths go in with their case as written, unlike the lower-cased test against the app's own path
// in consider.
bool isExcluded(const std::string &path, const std::vector<std::string> &exclusions) {
  for (const std::string &exclusion : exclusions)
    if (paths::isSameOrInside(path, exclusion))
      return true;
  return false;
}

// One search: its places, what it has recorded, and the app's identifiers.
struct SearchContext {
  // Held by reference, as is the search: both must outlive the context.
  const InstalledApp &app;
  const LeftoverSearch &search;
  // Must be filled before the first scan, because consider refuses any path that lies below none
  // of them.
  std::vector<std::string> places;
  // Lower-cased paths already recorded; a path that was refused is not in here.
  std::set<std::string> seen;
  std::vector<Leftover> results;
  std::string own; // B lower-cased, or empty
  // Identifiers of the other installed apps, lower-cased and without the app's own.
  std::set<std::string> others;
  bool reviewing = false; // what is recorded now is only named like a generic name

  // Records the path as a leftover, or drops it silently when a check refuses it. The checks on
  // the text of the path come first, so that the disk is touched only for paths that could count.
  void consider(const std::string &path, Leftover::Kind kind, bool requiresAdmin) {
    // Two paths that differ only in case count as one, and the first recorded stays.
    const std::string lower = lowercased(path);
    if (seen.count(lower) || !Leftovers::isBelowLibrary(path, places) || isSharedPlace(path))
      return;
    // What lies inside the app itself leaves with it and is not a leftover of its own.
    if (paths::isInside(lower, lowercased(app.url)) || isExcluded(path, search.exclusions))
      return;
    // lstat looks at a link itself and not at its target, so a link whose target is gone can still
    // be recorded.
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0)
      return;
    // A link goes to the Trash as itself; anything else may be a user's folder reached through
    // a linked place.
    if (!S_ISLNK(st.st_mode) && AppScanner::holdsUserFiles(path, search.home, search.userFolders))
      return;
    if (S_ISDIR(st.st_mode)) {
      // Opening the folder is the test that it can be read; the descriptor serves nothing else.
      // O_DIRECTORY makes the open fail if something other than a folder has taken its place since
      // lstat.
      const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      if (fd < 0)
        return;
      ::close(fd);
    } else if (!S_ISLNK(st.st_mode) && ::access(path.c_str(), R_OK) != 0) {
      // A link is spared this test because access would follow it and judge the target, so a
      // dangling link would be refused.
      return;
    }
    // Marked only once recorded. The pass over generic names runs last, so it cannot list again
    // for review what the first pass has already found.
    seen.insert(lower);
    results.push_back({path, kind, allocatedBytesAtPath(path), requiresAdmin, reviewing});
  }

  // Refuses an entry with a shared name only when it sits directly in one of the places: autostart
  // in the config folder is refused, while a desktop file inside that autostart folder passes,
  // because its parent is not itself a place. The path must have a parent folder, since the name
  // is cut out just after it.
  bool isSharedPlace(const std::string &path) const {
    const std::string folder = parentFolder(path);
    return Leftovers::sharedPlaceNames().count(lowercased(path.substr(folder.size() + 1))) &&
           std::any_of(places.begin(), places.end(),
                       [&](const std::string &place) { return place == folder; });
  }

  // Looks at the direct entries of one folder and goes no deeper. An entry whose name equals one
  // of exactNames goes straight to consider; one that only starts with a prefix and ends with the
  // suffix must also not belong to another installed app.
  void scanFolder(const std::string &folder, Leftover::Kind kind,
                  const std::vector<std::string> &exactNames,
                  const std::vector<std::string> &prefixes, const std::string &suffix,
                  bool requiresAdmin) {
    // Stops before listing when the whole folder is excluded; exclusions further down are caught
    // entry by entry in consider.
    if (isExcluded(folder, search.exclusions))
      return;
    // A folder that is missing or cannot be listed simply yields nothing.
    const auto names = listFolder(folder);
    if (!names)
      return;
    std::vector<std::string> exact, lowerPrefixes;
    for (const std::string &name : exactNames)
      exact.push_back(lowercased(name));
    for (const std::string &prefix : prefixes)
      lowerPrefixes.push_back(lowercased(prefix));
    const std::string lowerSuffix = lowercased(suffix);
    for (const std::string &name : *names) {
      const std::string entry = lowercased(name);
      if (std::find(exact.begin(), exact.end(), entry) != exact.end()) {
        consider(folder + "/" + name, kind, requiresAdmin);
        continue;
      }
      // Without prefixes only exact names count, which is how the passes by name use this. An
      // empty suffix lets every ending through.
      if (lowerPrefixes.empty() || !endsWith(entry, lowerSuffix))
        continue;
      if (std::none_of(lowerPrefixes.begin(), lowerPrefixes.end(),
                       [&](const std::string &prefix) { return startsWith(entry, prefix); }))
        continue;
      // The suffix has to go before the comparison with identifiers. With prefix "org.acme.app."
      // and suffix ".desktop", "org.acme.app.helper.desktop" gives the stem "org.acme.app.helper",
      // which is left alone if an installed app has that identifier.
      const std::string stem = entry.substr(0, entry.size() - lowerSuffix.size());
      if (!Leftovers::belongsToOtherApp(stem, own, others))
        consider(folder + "/" + name, kind, requiresAdmin);
    }
  }

  // Matches reports by the program's name, so a name that is too short or too generic gives no
  // reports at all rather than those of other programs. The program's name is compared with its
  // case; only the extension ignores it.
  void scanCrashReports(const std::string &folder) {
    const auto executable = app.executableName;
    if (!executable || !Leftovers::isDistinctiveToken(*executable))
      return;
    static const std::set<std::string> extensions = {"ips", "crash", "diag", "spin", "hang"};
    for (const std::string &name : listFolder(folder).value_or(std::vector<std::string>{})) {
      const auto dot = name.find_last_of('.');
      if (dot == std::string::npos || !extensions.count(lowercased(name.substr(dot + 1))))
        continue;
      for (const char *separator : {"_", "-"}) {
        const std::string prefix = *executable + separator;
        if (startsWith(name, prefix)) {
          // A digit must follow the separator: for the program "inkpad", "inkpad_1000.crash"
          // counts, while "inkpad_helper.crash" may come from another program and does not. The
          // size test keeps the index within the name.
          if (name.size() > prefix.size() && name[prefix.size()] >= '0' &&
              name[prefix.size()] <= '9')
            consider(folder + "/" + name, Leftover::Kind::crashReports, false);
          // The character after the program's name is either "_" or "-", so once one separator has
          // matched the other cannot.
          break;
        }
      }
    }
  }
};

// Every name of the app a folder may be named after, in the order the tokens are taken.
std::vector<std::string> nameCandidates(const InstalledApp &app) {
  // The order matters: nameTokens and genericNames keep the first spelling of a name and drop
  // later ones that differ only in case.
  std::vector<std::string> candidates = {app.name, app.fileName};
  if (app.bundleName)
    candidates.push_back(*app.bundleName);
  // These three may be absent, and an absent one adds nothing.
  for (const auto &more :
       {Leftovers::identifierName(app), app.windowClass, Leftovers::ownProgramName(app)})
    if (more)
      candidates.push_back(*more);
  return candidates;
}

// Ignores case and surrounding blanks.
bool sameName(const std::string &a, const std::string &b) {
  return lowercased(text::trimmed(a)) == lowercased(text::trimmed(b));
}

// Another installed app's id ends with the name: a generic word stays contested however much the
// app's own names agree on it.
bool endsAnotherIdentifier(const std::string &name, const std::set<std::string> &others) {
  // "Studio" is contested by "org.other.studio", but not by an identifier of one part, which has
  // no vendor in front of the name.
  return std::any_of(others.begin(), others.end(), [&](const std::string &other) {
    const auto parts = splitDroppingEmpty(other, '.');
    return parts.size() >= 2 && sameName(parts.back(), name);
  });
}

// The app's names refused as too generic to match by, each once: a stop word or three characters,
// not taken as a token. Shorter names say nothing at all.
std::vector<std::string> genericNames(const InstalledApp &app,
                                      const std::vector<std::string> &tokens) {
  std::vector<std::string> names;
  for (const std::string &candidate : nameCandidates(app)) {
    const std::string trimmed = text::trimmed(candidate);
    // A plain name that is long enough here yet not distinctive can only be three characters long
    // or a stop word, so the refusal by isDistinctiveToken is what selects it.
    if (text::characterCount(trimmed) < 3 || !Leftovers::isPlainName(trimmed) ||
        Leftovers::isDistinctiveToken(trimmed))
      continue;
    // A generic name that was vouched for or agreed on is already a token and was searched in the
    // first pass, so it is not offered for review as well.
    const auto same = [&](const std::string &name) { return sameName(name, trimmed); };
    if (std::none_of(tokens.begin(), tokens.end(), same) &&
        std::none_of(names.begin(), names.end(), same))
      names.push_back(trimmed);
  }
  return names;
}

// Unknown sizes go last and equal sizes are ordered by path, so the order does not depend on how
// the folders were listed.
void sortLargestFirst(std::vector<Leftover>::iterator begin, std::vector<Leftover>::iterator end) {
  std::stable_sort(begin, end, [](const Leftover &a, const Leftover &b) {
    if (a.bytes.has_value() != b.bytes.has_value())
      return a.bytes.has_value();
    // Past the test above both sizes are known or both unknown. Two unknown sizes compare equal,
    // so the values are read only when both exist.
    return a.bytes != b.bytes ? *a.bytes > *b.bytes : a.path < b.path;
  });
}

} // namespace

std::string_view Leftover::rawValue(Kind kind) { return kindTable.rawValue(kind); }

std::optional<Leftover::Kind> Leftover::kindFromRawValue(std::string_view raw) {
  return kindTable.fromRawValue(raw);
}

// Built on the first call and kept for the life of the process, so the reference stays valid.
const std::vector<Leftover::Kind> &Leftover::allKinds() {
  static constexpr auto values = kindTable.values();
  static const std::vector<Kind> kinds(values.begin(), values.end());
  return kinds;
}

LocalizedText Leftover::label(Kind kind) { return kindTable.label(kind); }

// Fills the search from the machine's own places. The set of identifiers is taken by value and
// moved in, so a caller that no longer needs its set can hand it over without a copy.
LeftoverSearch LeftoverSearch::live(const std::string &home,
                                    std::set<std::string> installedBundleIdentifiers) {
  LeftoverSearch search;
  search.home = home;
  search.dataHome = paths::xdgDataHome();
  search.cacheHome = paths::xdgCacheHome();
  search.configHome = paths::xdgConfigHome();
  search.stateHome = paths::xdgStateHome();
  search.systemConfig = "/etc/xdg";
  search.crashReports = "/var/crash";
  search.installedBundleIdentifiers = std::move(installedBundleIdentifiers);
  // Needs configHome, so that field has to be set first.
  search.userFolders = paths::xdgUserFolders(home, search.configHome);
  return search;
}

namespace Leftovers {

// Words too common to tell whose folder it is. Lookups are made with lower-cased text, so an entry
// with a capital would never match. A name in this list can still become a token through
// agreedName, and otherwise it may be listed for review.
const std::set<std::string> &stopWords() {
  static const std::set<std::string> words = {"google",
                                              "microsoft",
                                              "adobe",
                                              "apple",
                                              "mozilla",
                                              "jetbrains",
                                              "electron",
                                              "python",
                                              "java",
                                              "code",
                                              "data",
                                              "library",
                                              "default",
                                              "unity",
                                              "oracle",
                                              "autodesk",
                                              "corel",
                                              "avid",
                                              "steinberg",
                                              "native instruments",
                                              "chromium",
                                              "node",
                                              "nodejs",
                                              "ruby",
                                              "swift",
                                              "rust",
                                              "golang",
                                              "perl",
                                              "php",
                                              "git",
                                              "homebrew",
                                              "npm",
                                              "yarn",
                                              "qt",
                                              "squirrel",
                                              "shipit",
                                              "crashpad",
                                              "crashreporter",
                                              "sentry",
                                              "updater",
                                              "update",
                                              "updates",
                                              "helper",
                                              "helpers",
                                              "installer",
                                              "uninstaller",
                                              "setup",
                                              "launcher",
                                              "settings",
                                              "config",
                                              "configuration",
                                              "preferences",
                                              "plugins",
                                              "plug-ins",
                                              "extensions",
                                              "shared",
                                              "common",
                                              "cache",
                                              "caches",
                                              "temp",
                                              "tmp",
                                              "logs",
                                              "log",
                                              "users",
                                              "user",
                                              "documents",
                                              "desktop",
                                              "downloads",
                                              "application support",
                                              "containers",
                                              "group containers",
                                              "mobile documents",
                                              "cloudstorage",
                                              "icloud",
                                              "backup",
                                              "backups",
                                              "storage",
                                              "files",
                                              "app",
                                              "apps",
                                              "application",
                                              "applications",
                                              "games",
                                              "game",
                                              "tools",
                                              "utilities",
                                              "system",
                                              "services",
                                              "framework",
                                              "frameworks",
                                              "resources",
                                              "support",
                                              "assets",
                                              "media",
                                              "music",
                                              "audio",
                                              "video",
                                              "photos",
                                              "pictures",
                                              "movies",
                                              "fonts",
                                              "web",
                                              "browser",
                                              "editor",
                                              "studio",
                                              "client",
                                              "server",
                                              "desktop app"};
  return words;
}

// Entries many programs share, refused by consider when they sit directly in one of the places.
// Unlike a stop word, a name here has no way round: even an app whose identifier or agreed name
// equals it does not get the folder. Entries must be lower-case, because the name looked up is.
const std::set<std::string> &sharedPlaceNames() {
  static const std::set<std::string> names = {
      // the XDG places' own
      "applications", "autostart", "desktop-directories", "icons", "mime", "menus", "fonts",
      "themes", "sounds", "pixmaps", "trash", "recently-used.xbel", "user-dirs.dirs",
      "user-dirs.locale", "mimeapps.list", "environment.d", "systemd", "dbus-1", "keyrings",
      "thumbnails", "sessions", "xdg-desktop-portal", "backgrounds", "wallpapers", "color-schemes",
      "locale", "man", "bash-completion",
      // the shared tools' and drivers'
      "flatpak", "snap", "containers", "fontconfig", "gtk-2.0", "gtk-3.0", "gtk-4.0", "dconf",
      "gvfs-metadata", "pulse", "pipewire", "wireplumber", "ibus", "mesa_shader_cache",
      "mesa_shader_cache_db", "gstreamer-1.0", "tracker", "tracker3", "qt5ct", "qt6ct",
      "trolltech.conf", "kdeglobals", "nvidia", "vulkan", "event-sound-cache.tdb",
      // the desktops'
      "gnome-shell", "gnome-settings-daemon", "gnome-session", "plasma", "plasmashell",
      "kservices5", "kservicetypes5", "kxmlgui5", "kwalletd", "xfce4", "lxsession", "lxpanel",
      "cinnamon", "mate", "budgie-desktop", "xsettingsd"};
  return names;
}

// Whether the text can be the name of a single entry in a folder: "." and ".." lead elsewhere, a
// slash would make it a path, and a NUL would cut it short in system calls.
bool isPlainName(const std::string &text) {
  return !text.empty() && text != "." && text != ".." && text.find('/') == std::string::npos &&
         text.find('\0') == std::string::npos;
}

// Blanks are trimmed before counting, so " abc " has three characters and fails, while "Inkpad"
// passes.
bool isDistinctiveToken(const std::string &text) {
  const std::string trimmed = text::trimmed(text);
  return text::characterCount(trimmed) >= 4 && isPlainName(trimmed) &&
         !stopWords().count(lowercased(trimmed));
}

// The last part of an identifier of at least three parts: "org.acme.Inkpad" gives "Inkpad" with
// its case kept, "acme.Inkpad" gives nothing.
std::optional<std::string> identifierName(const InstalledApp &app) {
  if (!app.bundleIdentifier || !looksLikeBundleIdentifier(*app.bundleIdentifier))
    return std::nullopt;
  const auto parts = splitKeepingEmpty(*app.bundleIdentifier, '.');
  if (parts.size() < 3)
    return std::nullopt;
  return parts.back();
}

// Lets a name of exactly three characters through when the identifier ends with it and a second
// source says the same. For "org.abc.Abc" the name "abc" is vouched for by the part before the
// last; for "org.acme.Abc" the app's name, bundle name, window class or program must agree.
bool isVouchedShortName(const std::string &text, const InstalledApp &app) {
  const std::string trimmed = text::trimmed(text);
  const std::string lower = lowercased(trimmed);
  const auto own = identifierName(app);
  if (text::characterCount(trimmed) != 3 || !isPlainName(trimmed) || stopWords().count(lower) ||
      !own || lowercased(*own) != lower)
    return false;
  // identifierName has given a value, so the identifier exists and has at least three parts: the
  // index of the part before the last is in range.
  const auto parts = splitKeepingEmpty(*app.bundleIdentifier, '.');
  // Names that are absent become empty text, which cannot equal a name of three characters.
  std::vector<std::string> others = {parts[parts.size() - 2], app.name, app.bundleName.value_or(""),
                                     app.windowClass.value_or("")};
  if (const auto program = ownProgramName(app))
    others.push_back(*program);
  return std::any_of(others.begin(), others.end(), [&](const std::string &other) {
    return lowercased(text::trimmed(other)) == lower;
  });
}

// Gives no name for an app that is only its desktop entry unless its program is flagged missing,
// so in that case the program's name neither becomes a candidate nor backs up another name.
// scanCrashReports reads executableName directly and is not bound by this.
std::optional<std::string> ownProgramName(const InstalledApp &app) {
  if (!app.executableName || (app.url == app.desktopEntry && !app.programMissing))
    return std::nullopt;
  return app.executableName;
}

// A name the identifier, the window class and the program all give; if one of them is missing
// there is no agreement. This is what lets a stop word be used: "org.acme.Studio" with window
// class "studio" and program "studio" agrees on "Studio".
std::optional<std::string> agreedName(const InstalledApp &app) {
  const auto own = identifierName(app);
  const auto program = ownProgramName(app);
  if (!own || !app.windowClass || !program || !sameName(*own, *app.windowClass) ||
      !sameName(*own, *program))
    return std::nullopt;
  const std::string trimmed = text::trimmed(*own);
  // The same length and form as isDistinctiveToken asks for, but without the stop words.
  // Three-character names are left to isVouchedShortName.
  if (text::characterCount(trimmed) < 4 || !isPlainName(trimmed))
    return std::nullopt;
  return trimmed;
}

// The names to match folders by, in the order of nameCandidates and each once whatever its case.
std::vector<std::string> nameTokens(const InstalledApp &app) {
  const auto agreed = agreedName(app);
  std::vector<std::string> tokens;
  for (const std::string &candidate : nameCandidates(app)) {
    // One of three ways in is enough: distinctive by itself, three characters and vouched for, or
    // agreed on by the app's own sources.
    if (!isDistinctiveToken(candidate) && !isVouchedShortName(candidate, app) &&
        !(agreed && sameName(candidate, *agreed)))
      continue;
    const bool taken = std::any_of(tokens.begin(), tokens.end(), [&](const std::string &token) {
      return lowercased(token) == lowercased(candidate);
    });
    if (!taken)
      tokens.push_back(candidate);
  }
  return tokens;
}

// "ab.cd" is just long enough; "a.b" is too short and "org..app" has an empty part, so both are
// refused. Empty parts are kept by the split precisely so that they can be seen here.
bool looksLikeBundleIdentifier(const std::string &text) {
  const auto parts = splitKeepingEmpty(text, '.');
  return parts.size() >= 2 &&
         std::none_of(parts.begin(), parts.end(),
                      [](const std::string &part) { return part.empty(); }) &&
         text::characterCount(text) >= 5 && text::onlyLettersNumbersOr(text, ".-_");
}

// Whether another app has the same first two parts: "org.acme.inkpad" looks for "org.acme.". The
// final dot keeps "org.acmeworks.notes" out. The set must not hold the identifier itself, or it
// would be its own sibling, and both sides must be lower-cased.
bool sharesVendorPrefix(const std::string &identifier, const std::set<std::string> &others) {
  const auto parts = splitDroppingEmpty(identifier, '.');
  if (parts.size() < 3)
    return false;
  const std::string vendor = parts[0] + "." + parts[1] + ".";
  return std::any_of(others.begin(), others.end(),
                     [&](const std::string &other) { return startsWith(other, vendor); });
}

// Only identifiers longer than the app's own can claim the stem. For own "org.acme.app", an
// installed "org.acme.app.helper" claims that stem and what is below it, while the shorter
// "org.acme" claims nothing. With an empty own, any identifier that is not empty can claim.
bool belongsToOtherApp(const std::string &stem, const std::string &own,
                       const std::set<std::string> &others) {
  const size_t ownLength = text::characterCount(own);
  return std::any_of(others.begin(), others.end(), [&](const std::string &other) {
    return text::characterCount(other) > ownLength &&
           (stem == other || startsWith(stem, other + "."));
  });
}

// Ten ASCII capitals or digits, as in "AB12CD34EF"; a lower-case letter is enough to refuse it, so
// the text must come in with its case.
bool looksLikeTeamIdentifier(const std::string &text) {
  return text.size() == 10 && std::all_of(text.begin(), text.end(), [](char c) {
           return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
         });
}

// Takes off a team identifier and then a "group" or "groups" part, in that order:
// "AB12CD34EF.group.org.acme.notes" becomes "org.acme.notes". The size tests leave at least one
// part, so "group" alone stays as it is.
std::string groupContainerStem(const std::string &name) {
  auto parts = splitKeepingEmpty(name, '.');
  if (parts.size() >= 2 && looksLikeTeamIdentifier(parts[0]))
    parts.erase(parts.begin());
  if (parts.size() >= 2 && (lowercased(parts[0]) == "group" || lowercased(parts[0]) == "groups"))
    parts.erase(parts.begin());
  std::string stem;
  for (size_t i = 0; i < parts.size(); ++i)
    stem += (i ? "." : "") + parts[i];
  return stem;
}

// Decides in two steps: a stem equal to or below the app's identifier is its own unless a longer
// identifier claims it; a stem above it is accepted only with vendorMatchAllowed and when no other
// app has a claim. The others must be lower-cased, as the stem and the own identifier are here.
bool groupContainerBelongs(const std::string &name, const std::string &ownBundleIdentifier,
                           const std::set<std::string> &others, bool vendorMatchAllowed) {
  const std::string own = lowercased(ownBundleIdentifier);
  const std::string stem = lowercased(groupContainerStem(name));
  if (stem.empty())
    return false;
  if (stem == own || startsWith(stem, own + "."))
    return !belongsToOtherApp(stem, own, others);
  // For own "org.acme.notes.mac" the stem "org.acme.notes" can pass, but "org.acme" has only two
  // parts and would take in everything of the vendor.
  if (!vendorMatchAllowed || !startsWith(own, stem + ".") ||
      splitDroppingEmpty(stem, '.').size() < 3)
    return false;
  const bool contested = std::any_of(others.begin(), others.end(), [&](const std::string &other) {
    // Another app contests the stem by being equal to it, below it or above it:
    // "org.acme.notes.viewer" and "org.acme" both stop "org.acme.notes".
    return other == stem || startsWith(other, stem + ".") || startsWith(stem, other + ".");
  });
  return !contested;
}

// Both sides are lower-cased, so the case of a place does not matter. Without places nothing is
// below them.
bool isBelowLibrary(const std::string &path, const std::vector<std::string> &places) {
  const std::string lower = lowercased(path);
  return std::any_of(places.begin(), places.end(), [&](const std::string &place) {
    return paths::isInside(lower, lowercased(place));
  });
}

// Returns two runs in one list: what matched the app, largest first, then what only has a generic
// name, largest first and marked for review. A protected app has no leftovers.
std::vector<Leftover> findWithReview(const InstalledApp &app, const LeftoverSearch &search) {
  if (app.isProtected)
    return {};
  // Text that does not have the form of an identifier is treated as none, so it is neither
  // searched for nor used as a prefix.
  const std::optional<std::string> bundle =
      app.bundleIdentifier && looksLikeBundleIdentifier(*app.bundleIdentifier)
          ? app.bundleIdentifier
          : std::nullopt;
  SearchContext context{app, search, {}, {}, {}, bundle ? lowercased(*bundle) : "", {}};
  for (const std::string &identifier : search.installedBundleIdentifiers)
    context.others.insert(lowercased(identifier));
  // Must come before sharesVendorPrefix, which would otherwise find the app itself and always
  // report a sibling.
  context.others.erase(context.own);

  // Names of the app's product may belong to a sibling of the same vendor: then only its
  // identifier is used.
  const bool sibling = bundle && sharesVendorPrefix(context.own, context.others);
  std::vector<std::string> tokens = sibling ? std::vector<std::string>{} : nameTokens(app);
  // Agreement is not enough for a generic word that also ends another app's identifier. With
  // "org.acme.Studio" and "org.other.studio" installed, "Studio" leaves the tokens here;
  // genericNames then finds it missing from them and lists it for review instead.
  if (const auto agreed = agreedName(app);
      agreed && !isDistinctiveToken(*agreed) && endsAnotherIdentifier(*agreed, context.others))
    std::erase_if(tokens, [&](const std::string &token) { return sameName(token, *agreed); });

  const std::string &home = search.home;
  // An empty folder in the search means the usual one under the home folder.
  const auto orDefault = [&](const std::string &folder, const char *fallback) {
    return folder.empty() ? home + fallback : folder;
  };
  const std::string data = orDefault(search.dataHome, "/.local/share"),
                    cache = orDefault(search.cacheHome, "/.cache"),
                    config = orDefault(search.configHome, "/.config"),
                    state = orDefault(search.stateHome, "/.local/state"),
                    containers = home + "/.var/app", autostart = config + "/autostart";
  // The autostart folders need no entry of their own: they lie below the config folders. Adding
  // them would make them places whose direct entries are tested for shared names.
  context.places = {data, cache, config, state, containers};
  if (search.systemConfig)
    context.places.push_back(*search.systemConfig);
  if (search.crashReports)
    context.places.push_back(*search.crashReports);

  // With a sibling of the same vendor the tokens are empty and the identifier alone is left to
  // match by.
  std::vector<std::string> names;
  if (bundle)
    names.push_back(*bundle);
  names.insert(names.end(), tokens.begin(), tokens.end());
  const std::vector<std::pair<std::string, Kind>> namePlaces = {{data, Kind::applicationSupport},
                                                                {cache, Kind::caches},
                                                                {config, Kind::preferences},
                                                                {state, Kind::savedState}};
  for (const auto &[folder, kind] : namePlaces)
    context.scanFolder(folder, kind, names, {}, "", false);
  if (bundle) {
    // Takes the container named exactly like the identifier and those below it, such as
    // "org.acme.app.helper" for "org.acme.app", unless another app claims them.
    context.scanFolder(containers, Kind::containers, {*bundle}, {*bundle + "."}, "", false);
    context.scanFolder(autostart, Kind::launchAgents, {*bundle + ".desktop"}, {*bundle + "."},
                       ".desktop", false);
    // Entries in the system's folder are recorded as needing admin rights, which keeps them out of
    // removableLeftovers and puts them in adminLeftovers.
    if (search.systemConfig)
      context.scanFolder(*search.systemConfig + "/autostart", Kind::launchAgents,
                         {*bundle + ".desktop"}, {*bundle + "."}, ".desktop", true);
  }
  if (search.crashReports)
    context.scanCrashReports(*search.crashReports);

  // Sorted before the second pass adds anything, so that the two runs stay apart.
  sortLargestFirst(context.results.begin(), context.results.end());

  // Folders named only like a generic name are the user's to judge: listed, never taken.
  const size_t matched = context.results.size();
  const std::vector<std::string> generic =
      sibling ? std::vector<std::string>{} : genericNames(app, tokens);
  // Set only after the first pass: from here on, whatever consider records is marked for review.
  context.reviewing = true;
  if (!generic.empty())
    for (const auto &[folder, kind] : namePlaces)
      context.scanFolder(folder, kind, generic, {}, "", false);
  // The start is worked out again from the count because the second pass may have grown the
  // vector, which invalidates earlier iterators.
  sortLargestFirst(context.results.begin() + static_cast<std::ptrdiff_t>(matched),
                   context.results.end());
  return context.results;
}

// Only what matched the app; removing the entries for review keeps the rest largest first.
std::vector<Leftover> find(const InstalledApp &app, const LeftoverSearch &search) {
  std::vector<Leftover> found = findWithReview(app, search);
  std::erase_if(found, [](const Leftover &leftover) { return leftover.forReview; });
  return found;
}

} // namespace Leftovers

// The leftovers that can be moved without admin rights, with duplicates, nested paths and anything
// within the app itself taken out, in their original order.
std::vector<Leftover> UninstallPlan::removableLeftovers() const {
  if (app.isProtected)
    return {};
  const std::string bundle = lowercased(app.url);
  std::vector<Leftover> candidates;
  // Filtered before the test for enclosing folders: a folder that needs admin rights stays behind,
  // so it must not make a leftover inside it look as if it went too.
  for (const Leftover &leftover : leftovers)
    if (!leftover.requiresAdmin)
      candidates.push_back(leftover);
  // Runs parallel to candidates: the same index stands for the same leftover in both.
  std::vector<std::string> lowerPaths;
  for (const Leftover &leftover : candidates)
    lowerPaths.push_back(lowercased(leftover.path));
  std::vector<Leftover> result;
  std::set<std::string> taken;
  for (size_t i = 0; i < candidates.size(); ++i) {
    const std::string &path = lowerPaths[i];
    // The first of several equal paths, whatever their case, is kept; insert reports whether it is
    // new.
    if (paths::isSameOrInside(path, bundle) || !taken.insert(path).second)
      continue;
    // A leftover inside another one goes with the enclosing folder.
    const bool enclosed =
        std::any_of(lowerPaths.begin(), lowerPaths.end(),
                    [&](const std::string &other) { return paths::isInside(path, other); });
    // With "acme" and "acme/cache" both listed, only "acme" stays: moving it takes the inner one
    // along, which would then be missing at its own path and would be counted twice in totalBytes.
    if (!enclosed)
      result.push_back(candidates[i]);
  }
  return result;
}

// These do not enter items, so they count neither in the total nor among the paths for the Trash.
std::vector<Leftover> UninstallPlan::adminLeftovers() const {
  std::vector<Leftover> result;
  for (const Leftover &leftover : leftovers)
    if (leftover.requiresAdmin)
      result.push_back(leftover);
  return result;
}

// The app comes first, then its desktop entry, then its leftovers; trashItems and trashPaths keep
// this order.
std::vector<std::pair<std::string, std::optional<uint64_t>>> UninstallPlan::items() const {
  if (app.isProtected)
    return {};
  std::vector<std::pair<std::string, std::optional<uint64_t>>> items = {{app.url, app.bytes}};
  // Listed only when it is a separate file: an entry that is the app itself or lies inside it
  // already goes with app.url. Its size is given as 0, so it never makes the total unknown.
  if (!app.desktopEntry.empty() && app.desktopEntry != app.url &&
      !paths::isInside(app.desktopEntry, app.url))
    items.emplace_back(app.desktopEntry, 0);
  for (const Leftover &leftover : removableLeftovers())
    items.emplace_back(leftover.path, leftover.bytes);
  return items;
}

std::vector<std::pair<std::string, std::optional<uint64_t>>>
UninstallPlan::trashItems(const RemovalGuard &guard) const {
  // Nothing the removal guard refuses goes, and nothing of the app goes without its bundle.
  if (guard.check(app.url))
    return {};
  // The local variable hides the method of the same name even in its own initializer, hence
  // this->.
  std::vector<std::pair<std::string, std::optional<uint64_t>>> items = this->items();
  // A value from the guard is a refusal, and only the refused item is dropped; the others still
  // go.
  std::erase_if(items, [&](const auto &item) { return guard.check(item.first).has_value(); });
  return items;
}

std::vector<std::string> UninstallPlan::trashPaths(const RemovalGuard &guard) const {
  std::vector<std::string> paths;
  for (const auto &item : trashItems(guard))
    paths.push_back(item.first);
  return paths;
}

// One unknown size makes the whole total unknown, since a partial sum would pass for the real one.
// It adds up items before any guard is asked, so what a guard later refuses is still counted. A
// protected app has no items and gives 0.
std::optional<uint64_t> UninstallPlan::totalBytes() const {
  uint64_t total = 0;
  for (const auto &item : items()) {
    if (!item.second)
      return std::nullopt;
    total += *item.second;
  }
  return total;
}

} // namespace baylark
