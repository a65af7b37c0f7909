#include "AppScanner.h"

#include "DiskScanner.h"
#include "EnumTable.h"
#include "IsoDate.h"
#include "Text.h"
#include "TextSplit.h"
#include "platform/ApplicationIndex.h"
#include "platform/ApplicationMetadata.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ProcessSource.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace baylark {

namespace {

constexpr EnumTable sourceTable(std::to_array<EnumCase<InstalledApp::Source>>({
    {InstalledApp::Source::appStore, "appStore", "Flatpak and Snap", "Flatpak et Snap"},
    {InstalledApp::Source::apple, "apple", "Distribution", "Distribution"},
    {InstalledApp::Source::thirdParty, "thirdParty", "Other developers", "Autres développeurs"},
}));

using paths::isInside;
using text::endsWith;

// Entry names of a folder; none when it cannot be listed.
std::vector<std::string> entriesOf(const std::string &folder) {
  return listFolder(folder).value_or(std::vector<std::string>{});
}

bool isInsideAny(const std::string &path, const std::vector<std::string> &folders) {
  return std::any_of(folders.begin(), folders.end(),
                     [&](const std::string &folder) { return paths::isInside(path, folder); });
}

bool isTrue(const DesktopEntryKeys &keys, const std::string &key) {
  const auto found = keys.find(key);
  return found != keys.end() && text::trimmed(found->second) == "true";
}

std::optional<std::string> resolveProgram(const std::string &program) {
  if (program.find('/') != std::string::npos)
    return program;
  const char *path = std::getenv("PATH");
  for (const std::string &folder :
       splitDroppingEmpty(path && *path ? path : "/usr/local/bin:/usr/bin:/bin", ':')) {
    const std::string candidate = folder + "/" + program;
    if (folder[0] == '/' && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool isDirectory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isLink(const std::string &path) {
  struct stat st {};
  return ::lstat(std::string(paths::withoutTrailingSlashes(path)).c_str(), &st) == 0 &&
         S_ISLNK(st.st_mode);
}

// Nothing at the path, not even a link: a folder that cannot be read is not "gone".
bool isGone(const std::string &path) {
  struct stat st {};
  return path.starts_with("/") && ::lstat(path.c_str(), &st) != 0 &&
         (errno == ENOENT || errno == ENOTDIR);
}

bool isRegularFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The AppImage or own folder the program lives in, when it has one.
std::optional<std::string> ownLocation(const std::string &program, const AppLocations &locations) {
  const auto real = realPath(program);
  if (!real)
    return std::nullopt;
  if (endsWith(text::lowercased(*real), ".appimage") && isRegularFile(*real))
    return *real;
  for (const std::string &folder : locations.ownAppFolders) {
    const auto realFolder = realPath(folder);
    if (!realFolder || !isInside(*real, *realFolder) || isLink(folder))
      continue;
    const std::string rest = real->substr(realFolder->size() + 1);
    const auto slash = rest.find('/');
    // A lone program file is not a folder of its own, nor is a bin or lib folder of many.
    if (slash == std::string::npos || isSharedProgramFolderName(rest.substr(0, slash)))
      return std::nullopt;
    const std::string own = *realFolder + "/" + rest.substr(0, slash);
    if (AppScanner::holdsUserFiles(own, locations.home, locations.userFolders))
      return std::nullopt;
    return own;
  }
  return std::nullopt;
}

// The folders that Flatpak installations keep their apps and exports in.
std::vector<std::string> flatpakRoots(const AppLocations &locations) {
  std::vector<std::string> roots;
  const std::string exports = "/exports/share/applications";
  for (const ApplicationFolder &folder : locations.folders)
    if (folder.kind == AppFolderKind::flatpak && endsWith(folder.path, exports))
      roots.push_back(folder.path.substr(0, folder.path.size() - exports.size()));
  return roots;
}

// Who removes the app whose program lies here: the distribution's package manager, a store,
// or nobody in particular.
InstalledApp::Source programSource(const std::string &program, const AppLocations &locations) {
  const std::string real = realPath(program).value_or(program);
  for (const std::string &path : {program, real}) {
    if (isInsideAny(path, locations.distributionPrograms))
      return InstalledApp::Source::apple;
    if (isInside(path, locations.snapRoot) || isInsideAny(path, flatpakRoots(locations)))
      return InstalledApp::Source::appStore;
  }
  return InstalledApp::Source::thirdParty;
}

// The stronger of two claims: the distribution's over a store's over nobody's.
InstalledApp::Source strongest(InstalledApp::Source a, InstalledApp::Source b) {
  const auto rank = [](InstalledApp::Source source) {
    return source == InstalledApp::Source::apple      ? 2
           : source == InstalledApp::Source::appStore ? 1
                                                      : 0;
  };
  return rank(a) >= rank(b) ? a : b;
}

bool isStoreEntry(const DesktopEntryFile &entry) {
  return entry.kind != AppFolderKind::desktop ||
         endsWith(entry.folder, "/exports/share/applications");
}

// An app as its entry declares it, with the real path of the program it runs (empty for none).
struct ReadApp {
  InstalledApp app;
  std::string realProgram;
};

// Nothing when the entry cannot be read or is not an application that is shown (Type, Hidden,
// NoDisplay). Protected when any entry of its id, or the program it runs, is the
// distribution's, Flatpak's or Snap's.
std::optional<ReadApp> readEntry(const DesktopEntryFile &entry, const AppLocations &locations,
                                 const RunningApps &running,
                                 const std::map<std::string, int64_t> *uses) {
  // Flatpak exports its entries as links into the app's files.
  const auto text = readWholeFile(entry.path, nullptr, defaultReadLimit, FinalLink::follow);
  if (!text)
    return std::nullopt; // nothing to tell whether it is an application, or a hidden one
  const auto keys = parseDesktopEntry(*text).value_or(DesktopEntryKeys{});
  if (!keys.empty()) {
    const auto type = keys.find("Type");
    if ((type != keys.end() && text::trimmed(type->second) != "Application") ||
        isTrue(keys, "Hidden") || isTrue(keys, "NoDisplay"))
      return std::nullopt;
  }
  InstalledApp app;
  app.desktopEntry = entry.path;
  const bool flatpak = entry.kind == AppFolderKind::flatpak || keys.count("X-Flatpak") ||
                       endsWith(entry.folder, "/exports/share/applications");
  const bool snap = entry.kind == AppFolderKind::snap || keys.count("X-SnapInstanceName");
  app.bundleIdentifier = flatpak ? trimmedValue(keys, "X-Flatpak") : std::nullopt;
  if (!app.bundleIdentifier)
    app.bundleIdentifier =
        text::trimmed(entry.id).empty() ? std::nullopt : std::optional(text::trimmed(entry.id));
  app.bundleName = trimmedValue(keys, "Name");
  app.version = trimmedValue(keys, "X-AppImage-Version");
  app.windowClass = trimmedValue(keys, "StartupWMClass");

  std::optional<std::string> program;
  if (const auto exec = keys.find("Exec"); exec != keys.end())
    program = execProgram(exec->second);
  if (program)
    app.executableName = text::trimmed(lastPathComponent(*program)).empty()
                             ? std::nullopt
                             : std::optional(text::trimmed(lastPathComponent(*program)));
  const std::optional<std::string> resolved =
      program && !flatpak ? resolveProgram(*program) : std::nullopt;

  app.url = entry.path;
  if (flatpak && endsWith(entry.folder, "/exports/share/applications") && app.bundleIdentifier) {
    const std::string root = entry.folder.substr(0, entry.folder.size() - 27);
    if (isDirectory(root + "/app/" + *app.bundleIdentifier))
      app.url = root + "/app/" + *app.bundleIdentifier;
  } else if (snap && !locations.snapRoot.empty()) {
    const std::string snapName = entry.id.substr(0, entry.id.find('_'));
    if (isDirectory(locations.snapRoot + "/" + snapName))
      app.url = locations.snapRoot + "/" + snapName;
  } else if (resolved) {
    if (const auto own = ownLocation(*resolved, locations))
      app.url = *own;
  }
  app.fileName = withoutExtension(lastPathComponent(app.url));
  // Nothing of its own found, and its program gone: what a removed app left behind. A store's
  // app has its own place whatever its launcher's path.
  app.programMissing = app.url == entry.path && resolved && isGone(*resolved);

  for (const std::string &candidate :
       {localizedName(keys).value_or(""), text::trimmed(app.fileName), app.bundleName.value_or(""),
        lastPathComponent(app.url)})
    if (!candidate.empty()) {
      app.name = candidate;
      break;
    }

  // Any entry of this id, or the program it runs, from the distribution or a store makes the
  // app theirs: a user's override of their entry does not make it removable by us.
  app.source = AppScanner::classifySource(entry.path, flatpak || snap, locations);
  for (const DesktopEntryFile &other : entry.shadowed)
    app.source = strongest(app.source,
                           AppScanner::classifySource(other.path, isStoreEntry(other), locations));
  if (resolved)
    app.source = strongest(app.source, programSource(*resolved, locations));

  const std::string identifier = text::lowercased(app.bundleIdentifier.value_or(""));
  const std::string realProgram = resolved ? realPath(*resolved).value_or("") : "";
  const bool isThisApp =
      !locations.ownExecutable.empty() &&
      (realProgram == locations.ownExecutable || isInside(locations.ownExecutable, app.url));
  // The distribution's and the stores' apps are removed by their own package managers.
  app.isProtected = app.source != InstalledApp::Source::thirdParty || isThisApp ||
                    AppScanner::ownBundleIdentifiers().count(identifier) ||
                    AppScanner::protectedBundleIdentifiers().count(identifier);

  app.isRunning = (!identifier.empty() && running.identifiers.count(identifier)) ||
                  (!realProgram.empty() && running.executables.count(realProgram));
  if (!app.isRunning && app.url != entry.path && isDirectory(app.url))
    for (const std::string &executable : running.executables)
      if (isInside(executable, app.url)) {
        app.isRunning = true;
        break;
      }

  if (uses) {
    for (const std::string &key : {text::lowercased(app.name), identifier,
                                   text::lowercased(app.executableName.value_or(""))}) {
      const auto found = uses->find(key);
      if (!key.empty() && found != uses->end() && (!app.lastUsed || found->second > *app.lastUsed))
        app.lastUsed = found->second;
    }
  }
  return ReadApp{std::move(app), realProgram};
}

// Runs `work(i)` for every index on a few threads.
void parallelFor(size_t count, size_t threads, const std::function<void(size_t)> &work) {
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;)
      work(i);
  };
  std::vector<std::thread> pool;
  for (size_t t = 1; t < std::min(threads, count); ++t)
    pool.emplace_back(worker);
  worker();
  for (auto &thread : pool)
    thread.join();
}

// Every shown app of the locations with its program, in the order of their entries.
std::vector<ReadApp> readApps(const AppLocations &locations, const RunningApps &running,
                              const std::map<std::string, int64_t> *uses) {
  const std::vector<DesktopEntryFile> entries = AppScanner::desktopEntries(locations.folders);
  std::vector<std::optional<ReadApp>> slots(entries.size());
  parallelFor(entries.size(), 8,
              [&](size_t i) { slots[i] = readEntry(entries[i], locations, running, uses); });
  std::vector<ReadApp> apps;
  for (auto &slot : slots)
    if (slot)
      apps.push_back(std::move(*slot));
  // A folder is an app's own only when it holds no other app's program or files: uninstalling
  // one app must not take another's, so such an app falls back to its entry.
  std::vector<size_t> shared;
  for (size_t i = 0; i < apps.size(); ++i) {
    const InstalledApp &app = apps[i].app;
    if (app.url == app.desktopEntry || !isDirectory(app.url))
      continue;
    for (size_t j = 0; j < apps.size(); ++j)
      if (j != i && (isInside(apps[j].realProgram, app.url) || apps[j].app.url == app.url ||
                     isInside(apps[j].app.url, app.url))) {
        shared.push_back(i);
        break;
      }
  }
  for (const size_t i : shared) {
    InstalledApp &app = apps[i].app;
    app.url = app.desktopEntry;
    app.fileName = withoutExtension(lastPathComponent(app.url));
  }
  return apps;
}

} // namespace

std::string_view InstalledApp::rawValue(Source source) { return sourceTable.rawValue(source); }

std::optional<InstalledApp::Source> InstalledApp::sourceFromRawValue(std::string_view raw) {
  return sourceTable.fromRawValue(raw);
}

const std::vector<InstalledApp::Source> &InstalledApp::allSources() {
  static constexpr auto values = sourceTable.values();
  static const std::vector<Source> sources(values.begin(), values.end());
  return sources;
}

LocalizedText InstalledApp::label(Source source) { return sourceTable.label(source); }

namespace AppScanner {

const std::set<std::string> &ownBundleIdentifiers() {
  static const std::set<std::string> ids = {"app.baylark.mac", "app.baylark.mac.dev",
                                            text::lowercased(ownDesktopFileId)};
  return ids;
}

const std::set<std::string> &protectedBundleIdentifiers() {
  static const std::set<std::string> ids = {"com.apple.safari"};
  return ids;
}

bool holdsUserFiles(const std::string &path, const std::string &home,
                    const std::vector<std::string> &userFolders) {
  const std::string real = realPath(path).value_or(path);
  const auto meets = [&](const std::string &place, bool inside) {
    const std::string realPlace = realPath(place).value_or(place);
    for (const std::string &candidate : {path, real})
      for (const std::string &at : {place, realPlace})
        if (paths::isSameOrInside(at, candidate) || (inside && paths::isInside(candidate, at)))
          return true;
    return false;
  };
  return meets(home, false) ||
         std::any_of(userFolders.begin(), userFolders.end(),
                     [&](const std::string &folder) { return meets(folder, true); });
}

AppLocations defaultLocations(const std::string &home) {
  AppLocations locations;
  locations.home = home;
  locations.folders = applicationFolders();
  locations.distributionFolders = {"/usr/share/applications"};
  locations.distributionPrograms = {"/usr/bin",   "/usr/sbin",    "/usr/games", "/usr/lib",
                                    "/usr/lib64", "/usr/libexec", "/usr/share", "/bin",
                                    "/sbin",      "/lib",         "/lib64"};
  locations.ownAppFolders = {home + "/Applications", home + "/.local/opt", "/opt"};
  locations.userFolders = paths::xdgUserFolders(home, paths::xdgConfigHome());
  locations.snapRoot = "/snap";
  locations.procRoot = "/proc";
  locations.recentlyUsedFile = recentlyUsedFile();
  locations.ownExecutable = realPath("/proc/self/exe").value_or("");
  return locations;
}

std::vector<DesktopEntryFile> desktopEntries(const std::vector<ApplicationFolder> &folders) {
  std::vector<DesktopEntryFile> entries;
  std::set<std::string> seenPaths;
  std::map<std::string, size_t> byID;
  const auto add = [&](const ApplicationFolder &folder, const std::string &path,
                       const std::string &id) {
    const std::string key = realPath(path).value_or(path);
    if (seenPaths.count(key))
      return;
    seenPaths.insert(key);
    DesktopEntryFile entry{path, id, folder.kind, folder.path, {}};
    if (const auto first = byID.find(id); first != byID.end()) {
      entries[first->second].shadowed.push_back(std::move(entry));
      return;
    }
    byID.emplace(id, entries.size());
    entries.push_back(std::move(entry));
  };
  const auto isEntry = [](const std::string &name) {
    return name[0] != '.' && endsWith(text::lowercased(name), ".desktop");
  };
  for (const ApplicationFolder &folder : folders) {
    for (const std::string &name : entriesOf(folder.path)) {
      if (name[0] == '.')
        continue;
      const std::string path = folder.path + "/" + name;
      // Exported entries are links into the app's files, so links are followed here.
      if (isEntry(name) && isRegularFile(path)) {
        add(folder, path, name.substr(0, name.size() - 8));
        continue;
      }
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        continue;
      for (const std::string &inner : entriesOf(path)) // one level deep, never more
        if (isEntry(inner) && isRegularFile(path + "/" + inner))
          add(folder, path + "/" + inner, name + "-" + inner.substr(0, inner.size() - 8));
    }
  }
  return entries;
}

InstalledApp::Source classifySource(const std::string &entryPath, bool managedByStore,
                                    const AppLocations &locations) {
  const std::string real = realPath(entryPath).value_or(entryPath);
  for (const std::string &folder : locations.distributionFolders)
    if (isInside(entryPath, folder) || isInside(real, folder))
      return InstalledApp::Source::apple;
  if (managedByStore)
    return InstalledApp::Source::appStore;
  return InstalledApp::Source::thirdParty;
}

RunningApps runningApps(const std::string &procRoot) {
  return runningApps(LinuxProcessSource(procRoot));
}

RunningApps runningApps(const ProcessSource &processes) {
  RunningApps running;
  for (const int32_t pid : processes.allProcessIDs()) {
    if (std::string executable = processes.facts(pid).executablePath; !executable.empty())
      running.executables.insert(std::move(executable));
    if (const std::string id = text::trimmed(processes.flatpakAppID(pid)); !id.empty())
      running.identifiers.insert(text::lowercased(id));
  }
  return running;
}

namespace {

// Where the desktop kept no record of an app, the last start of its program: relatime keeps the
// program's access time within a day of it. A program that several entries run (a launcher, an
// interpreter) and the store's own (flatpak, snap) tell nothing of one app.
void addProgramStarts(std::vector<ReadApp> &apps) {
  std::map<std::string, int> runs;
  for (const ReadApp &read : apps)
    if (!read.realProgram.empty())
      ++runs[read.realProgram];
  for (ReadApp &read : apps) {
    InstalledApp &app = read.app;
    if (app.lastUsed || read.realProgram.empty() || runs[read.realProgram] > 1 ||
        app.source == InstalledApp::Source::appStore)
      continue;
    app.lastUsed = accessTime(read.realProgram);
  }
}

} // namespace

std::map<std::string, int64_t> lastUses(const std::string &recentlyUsedFile) {
  std::map<std::string, int64_t> uses;
  const auto record = [&](const std::string &key, int64_t when) {
    if (key.empty())
      return;
    const auto [at, added] = uses.emplace(key, when);
    if (!added)
      at->second = std::max(at->second, when);
  };
  for (const ApplicationUse &use : recentApplicationUses(recentlyUsedFile)) {
    record(text::lowercased(use.name), use.modified);
    if (!use.program.empty())
      record(text::lowercased(lastPathComponent(use.program)), use.modified);
  }
  return uses;
}

std::vector<InstalledApp> installedApps(const AppLocations &locations,
                                        const std::optional<RunningApps> &givenRunning,
                                        bool withLastUsed) {
  const RunningApps running = givenRunning ? *givenRunning : runningApps(locations.procRoot);
  const auto uses =
      withLastUsed ? std::optional(lastUses(locations.recentlyUsedFile)) : std::nullopt;
  std::vector<ReadApp> read = readApps(locations, running, uses ? &*uses : nullptr);
  if (withLastUsed)
    addProgramStarts(read);
  std::vector<InstalledApp> apps;
  for (ReadApp &one : read)
    apps.push_back(std::move(one.app));
  std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp &a, const InstalledApp &b) {
    return text::localizedStandardCompare(a.name, b.name) < 0;
  });
  return apps;
}

std::set<std::string> installedPrograms(const AppLocations &locations) {
  std::set<std::string> programs;
  for (const ReadApp &read : readApps(locations, RunningApps{}, nullptr)) {
    if (!read.realProgram.empty())
      programs.insert(read.realProgram);
    if (read.app.url != read.app.desktopEntry && isRegularFile(read.app.url))
      programs.insert(realPath(read.app.url).value_or(read.app.url));
  }
  return programs;
}

AppProcessMatch processMatch(const InstalledApp &app) {
  AppProcessMatch match;
  if (app.url != app.desktopEntry)
    match.location = app.url;
  match.desktopEntry = app.desktopEntry;
  match.desktopFileId = app.bundleIdentifier;
  match.flatpakAppId = app.bundleIdentifier;
  return match;
}

std::vector<InstalledApp> measureSizes(std::vector<InstalledApp> apps, int concurrency,
                                       const SizeCallback &onSized) {
  const size_t limit = static_cast<size_t>(std::max(concurrency, 1));
  parallelFor(apps.size(), limit, [&](size_t i) {
    const std::optional<uint64_t> bytes = allocatedBytesAtPath(apps[i].url);
    apps[i].bytes = bytes; // each thread writes only its own app
    if (onSized)
      onSized(apps[i].url, bytes);
  });
  return apps;
}

} // namespace AppScanner

} // namespace baylark
