/*
 * Builds the list of installed apps from desktop entry files. installedApps() collects the
 * entries, takes one snapshot of running processes and one of recent uses, and lets several
 * threads run readApp(), which turns an entry into an app or rejects it. Afterwards it withdraws
 * folders claimed by more than one app and sorts by name; measureSizes() adds the sizes in a
 * separate pass. An app's url is either a location of its own or simply its entry file, and later
 * steps compare the two to tell which. Identifiers and use keys are matched in lower case and
 * programs by real path, so both sides of each lookup must be normalized alike.
 */
#include "AppScanner.h"

#include "DiskScanner.h"
#include "Text.h"
#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/IsoDate.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <sstream>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace baylark {

namespace {

using text::endsWith;

// Entry names of a folder; none when it cannot be listed.
std::vector<std::string> entriesOf(const std::string &folder) {
  return listFolder(folder).value_or(std::vector<std::string>{});
}

// Strictly below the folder and on a component boundary: "/opt/a" is inside "/opt", while
// "/optical/a" and "/opt" itself are not. The comparison is purely textual, so the folder must
// have no trailing slash and links have to be resolved beforehand.
bool isInside(const std::string &path, const std::string &folder) {
  return !folder.empty() && path.size() > folder.size() + 1 &&
         path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::string lastComponent(const std::string &path) {
  // Without a slash the search gives npos, and npos + 1 wraps to 0, so the whole text is returned.
  // A trailing slash gives an empty result.
  return path.substr(path.find_last_of('/') + 1);
}

// Cuts at the last dot only, so "a.tar.gz" becomes "a.tar"; a name whose only dot is the first
// character stays whole.
std::string withoutExtension(const std::string &name) {
  const auto dot = name.find_last_of('.');
  return dot == std::string::npos || dot == 0 ? name : name.substr(0, dot);
}

// A variable that is set but empty counts as unset.
std::string envOr(const char *name, const std::string &fallback) {
  const char *value = std::getenv(name);
  return value && *value ? value : fallback;
}

// Keeps absolute paths only. An empty or relative part would depend on the current directory.
std::vector<std::string> splitColons(const std::string &text) {
  std::vector<std::string> parts;
  std::stringstream stream(text);
  for (std::string part; std::getline(stream, part, ':');)
    if (!part.empty() && part[0] == '/')
      parts.push_back(part);
  return parts;
}

// The "Name[xx]" keys to try for the user's language, most specific first.
std::vector<std::string> localeSuffixes() {
  std::string locale = envOr("LC_ALL", envOr("LC_MESSAGES", envOr("LANG", "")));
  std::vector<std::string> suffixes;
  if (locale.empty() || locale == "C" || locale == "POSIX")
    return suffixes;
  // "sr_RS.UTF-8@latin" splits into the modifier "@latin" and the locale "sr_RS", which gives
  // sr_RS@latin, sr_RS, sr@latin and sr, in that order.
  std::string modifier;
  if (const auto at = locale.find('@'); at != std::string::npos) {
    modifier = locale.substr(at);
    locale.erase(at);
  }
  if (const auto dot = locale.find('.'); dot != std::string::npos)
    locale.erase(dot);
  const auto underscore = locale.find('_');
  const std::string language = locale.substr(0, underscore);
  if (underscore != std::string::npos) {
    if (!modifier.empty())
      suffixes.push_back(locale + modifier);
    suffixes.push_back(locale);
  }
  if (!modifier.empty())
    suffixes.push_back(language + modifier);
  suffixes.push_back(language);
  return suffixes;
}

// The Part's string rule: trimmed, and absent when nothing is left.
std::optional<std::string> trimmedValue(const std::map<std::string, std::string> &keys,
                                        const std::string &key) {
  const auto found = keys.find(key);
  if (found == keys.end())
    return std::nullopt;
  std::string value = text::trimmed(found->second);
  if (value.empty())
    return std::nullopt;
  return value;
}

bool isTrue(const std::map<std::string, std::string> &keys, const std::string &key) {
  const auto found = keys.find(key);
  return found != keys.end() && text::trimmed(found->second) == "true";
}

// A program with a slash is returned as given, without a check that it exists. A bare name
// resolves to its first executable match along PATH.
std::optional<std::string> resolveProgram(const std::string &program) {
  if (program.find('/') != std::string::npos)
    return program;
  for (const std::string &folder : splitColons(envOr("PATH", "/usr/local/bin:/usr/bin:/bin"))) {
    const std::string candidate = folder + "/" + program;
    if (::access(candidate.c_str(), X_OK) == 0)
      return candidate;
  }
  return std::nullopt;
}

bool isDirectory(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

bool isRegularFile(const std::string &path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// The AppImage or own folder the program lives in, when it has one.
std::optional<std::string> ownLocation(const std::string &program, const AppLocations &locations) {
  // Works on the real path, so a link in a bin folder leads to the place the program is really
  // stored.
  const auto real = realPath(program);
  if (!real)
    return std::nullopt;
  if (endsWith(text::lowercased(*real), ".appimage") && isRegularFile(*real))
    return *real;
  for (const std::string &folder : locations.ownAppFolders) {
    // The folder is resolved as well; if /opt were a link, the program's real path would never
    // begin with the unresolved name.
    const auto realFolder = realPath(folder);
    if (!realFolder || !isInside(*real, *realFolder))
      continue;
    // Only the first component below the folder counts: /opt/Viewer/bin/viewer gives /opt/Viewer.
    const std::string rest = real->substr(realFolder->size() + 1);
    const auto slash = rest.find('/');
    if (slash == std::string::npos)
      return std::nullopt; // a lone program file is not a folder of its own
    return *realFolder + "/" + rest.substr(0, slash);
  }
  return std::nullopt;
}

// Runs `work(i)` for every index on a few threads.
void parallelFor(size_t count, size_t threads, const std::function<void(size_t)> &work) {
  // The shared counter hands each index to exactly one thread, so work may write to element i
  // without a lock. An exception leaving work on a pool thread would end the process.
  std::atomic<size_t> next{0};
  const auto worker = [&] {
    for (size_t i; (i = next.fetch_add(1)) < count;)
      work(i);
  };
  std::vector<std::thread> pool;
  // Starts at 1 because the calling thread works too: 8 threads for 3 items start two more, and an
  // empty list starts none.
  for (size_t t = 1; t < std::min(threads, count); ++t)
    pool.emplace_back(worker);
  worker();
  for (auto &thread : pool)
    thread.join();
}

} // namespace

const char *InstalledApp::rawValue(Source source) {
  switch (source) {
  case Source::appStore:
    return "appStore";
  case Source::apple:
    return "apple";
  case Source::thirdParty:
    break;
  }
  // Reached for thirdParty and also for a value outside the enumeration.
  return "thirdParty";
}

std::optional<InstalledApp::Source> InstalledApp::sourceFromRawValue(const std::string &raw) {
  for (const Source source : allSources())
    if (raw == rawValue(source))
      return source;
  return std::nullopt;
}

// sourceFromRawValue() searches this list, so a new source has to be added here before its raw
// value can be read back.
const std::vector<InstalledApp::Source> &InstalledApp::allSources() {
  static const std::vector<Source> sources = {Source::appStore, Source::apple, Source::thirdParty};
  return sources;
}

LocalizedText InstalledApp::label(Source source) {
  switch (source) {
  case Source::appStore:
    return {{"en", "Flatpak and Snap"}, {"fr", "Flatpak et Snap"}};
  case Source::apple:
    return {{"en", "Distribution"}, {"fr", "Distribution"}};
  case Source::thirdParty:
    break;
  }
  return {{"en", "Other developers"}, {"fr", "Autres développeurs"}};
}

namespace AppScanner {

const std::set<std::string> &ownBundleIdentifiers() {
  // Kept in lower case, because readApp() looks up the lowercased identifier; an entry with
  // capitals would never match.
  static const std::set<std::string> ids = {"app.baylark.mac", "app.baylark.mac.dev",
                                            text::lowercased(ownDesktopFileId)};
  return ids;
}

const std::set<std::string> &protectedBundleIdentifiers() {
  static const std::set<std::string> ids = {"com.apple.safari"};
  return ids;
}

// The order decides precedence: desktopEntries() keeps the first entry with a given id, so the
// user's own folder comes before the system's.
std::vector<ApplicationFolder> applicationFolders(const std::string &home) {
  std::vector<ApplicationFolder> folders;
  std::string dataHome = envOr("XDG_DATA_HOME", "");
  // A relative XDG_DATA_HOME is ignored like an unset one. defaultLocations() repeats this rule
  // for the recently used file, and the two must agree.
  if (dataHome.empty() || dataHome[0] != '/')
    dataHome = home + "/.local/share";
  folders.push_back({dataHome + "/applications", AppFolderKind::desktop});
  for (const std::string &folder :
       splitColons(envOr("XDG_DATA_DIRS", "/usr/local/share:/usr/share")))
    folders.push_back({folder + "/applications", AppFolderKind::desktop});
  // XDG_DATA_DIRS may already list a Flatpak export folder. Its entries are then first met as
  // plain desktop ones and dropped as duplicates here, which is why readApp() also checks the
  // folder's path.
  folders.push_back({dataHome + "/flatpak/exports/share/applications", AppFolderKind::flatpak});
  folders.push_back({"/var/lib/flatpak/exports/share/applications", AppFolderKind::flatpak});
  folders.push_back({"/var/lib/snapd/desktop/applications", AppFolderKind::snap});
  return folders;
}

AppLocations defaultLocations(const std::string &home) {
  AppLocations locations;
  locations.home = home;
  locations.folders = applicationFolders(home);
  locations.distributionFolders = {"/usr/share/applications"};
  locations.ownAppFolders = {home + "/Applications", home + "/.local/opt", "/opt"};
  locations.snapRoot = "/snap";
  locations.procRoot = "/proc";
  std::string dataHome = envOr("XDG_DATA_HOME", "");
  if (dataHome.empty() || dataHome[0] != '/')
    dataHome = home + "/.local/share";
  locations.recentlyUsedFile = dataHome + "/recently-used.xbel";
  // Left empty when the link cannot be resolved; readApp() then skips its test for this very app.
  locations.ownExecutable = realPath("/proc/self/exe").value_or("");
  return locations;
}

std::vector<DesktopEntryFile> desktopEntries(const std::vector<ApplicationFolder> &folders) {
  std::vector<DesktopEntryFile> entries;
  std::set<std::string> seenPaths, seenIDs;
  const auto add = [&](const ApplicationFolder &folder, const std::string &path,
                       const std::string &id) {
    // The real path catches one file reached through two folders; if it cannot be resolved, the
    // path as written serves as the key.
    const std::string key = realPath(path).value_or(path);
    // Ids are claimed before the file's content is read, so a user's entry marked Hidden still
    // displaces the system entry of the same id, and the app stays out of the list.
    if (seenIDs.count(id) || seenPaths.count(key))
      return;
    seenIDs.insert(id);
    seenPaths.insert(key);
    entries.push_back({path, id, folder.kind, folder.path});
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
        // 8 is the length of ".desktop": "org.example.Viewer.desktop" has the id
        // "org.example.Viewer".
        add(folder, path, name.substr(0, name.size() - 8));
        continue;
      }
      // lstat does not follow links, so a linked folder is not entered, unlike a linked entry
      // file.
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
        continue;
      // The subfolder becomes part of the id, joined by a hyphen: "about.desktop" in "kde" is
      // "kde-about".
      for (const std::string &inner : entriesOf(path)) // one level deep, never more
        if (isEntry(inner) && isRegularFile(path + "/" + inner))
          add(folder, path + "/" + inner, name + "-" + inner.substr(0, inner.size() - 8));
    }
  }
  return entries;
}

InstalledApp::Source classifySource(const std::string &entryPath, bool managedByStore,
                                    const AppLocations &locations) {
  // Both the entry's own path and its target are tested, so a link into a distribution folder
  // counts as well. That test comes before the store's, so it wins when both apply.
  const std::string real = realPath(entryPath).value_or(entryPath);
  for (const std::string &folder : locations.distributionFolders)
    if (isInside(entryPath, folder) || isInside(real, folder))
      return InstalledApp::Source::apple;
  if (managedByStore)
    return InstalledApp::Source::appStore;
  return InstalledApp::Source::thirdParty;
}

std::optional<InstalledApp> readApp(const DesktopEntryFile &entry, const AppLocations &locations,
                                    const RunningApps &running,
                                    const std::map<std::string, int64_t> *uses) {
  const auto keys = readDesktopEntry(entry.path).value_or(std::map<std::string, std::string>{});
  // An entry that cannot be read leaves no keys; it passes these filters and is still listed,
  // under a name taken from its file.
  if (!keys.empty()) {
    const auto type = keys.find("Type");
    if ((type != keys.end() && text::trimmed(type->second) != "Application") ||
        isTrue(keys, "Hidden") || isTrue(keys, "NoDisplay"))
      return std::nullopt;
  }
  InstalledApp app;
  app.desktopEntry = entry.path;
  // Three signs are accepted because the entry may have been found through a folder listed as
  // plain desktop, or copied elsewhere with its X-Flatpak key.
  const bool flatpak = entry.kind == AppFolderKind::flatpak || keys.count("X-Flatpak") ||
                       endsWith(entry.folder, "/exports/share/applications");
  const bool snap = entry.kind == AppFolderKind::snap || keys.count("X-SnapInstanceName");
  app.bundleIdentifier = flatpak ? trimmedValue(keys, "X-Flatpak") : std::nullopt;
  if (!app.bundleIdentifier)
    app.bundleIdentifier =
        text::trimmed(entry.id).empty() ? std::nullopt : std::optional(text::trimmed(entry.id));
  app.bundleName = trimmedValue(keys, "Name");
  app.version = trimmedValue(keys, "X-AppImage-Version");

  std::optional<std::string> program;
  if (const auto exec = keys.find("Exec"); exec != keys.end())
    program = execProgram(exec->second);
  if (program)
    app.executableName = text::trimmed(lastComponent(*program)).empty()
                             ? std::nullopt
                             : std::optional(text::trimmed(lastComponent(*program)));
  // A Flatpak entry normally starts the shared flatpak launcher, which says nothing about the app
  // itself. Its program therefore stays unresolved, and its running state rests on the identifier
  // or on processes inside its folder.
  const std::optional<std::string> resolved =
      program && !flatpak ? resolveProgram(*program) : std::nullopt;

  // The entry file stands in until a location of the app's own is found; the branches below
  // replace it only with a place they have confirmed.
  app.url = entry.path;
  if (flatpak && endsWith(entry.folder, "/exports/share/applications") && app.bundleIdentifier) {
    // 27 is the length of "/exports/share/applications", so
    // "/var/lib/flatpak/exports/share/applications" leaves "/var/lib/flatpak", and the app's
    // folder is looked for under its "app" folder.
    const std::string root = entry.folder.substr(0, entry.folder.size() - 27);
    if (isDirectory(root + "/app/" + *app.bundleIdentifier))
      app.url = root + "/app/" + *app.bundleIdentifier;
  } else if (snap && !locations.snapRoot.empty()) {
    // The snap's name is the part before the first underscore: "viewer_viewer" looks for
    // /snap/viewer. Without an underscore the whole id is used.
    const std::string snapName = entry.id.substr(0, entry.id.find('_'));
    if (isDirectory(locations.snapRoot + "/" + snapName))
      app.url = locations.snapRoot + "/" + snapName;
  } else if (resolved) {
    if (const auto own = ownLocation(*resolved, locations))
      app.url = *own;
  }
  app.fileName = withoutExtension(lastComponent(app.url));

  std::string localized;
  for (const std::string &suffix : localeSuffixes())
    if (const auto value = trimmedValue(keys, "Name[" + suffix + "]")) {
      localized = *value;
      break;
    }
  if (localized.empty())
    localized = app.bundleName.value_or("");
  // The first candidate with text wins, so an entry without a Name key is called after its file or
  // folder.
  for (const std::string &candidate : {localized, text::trimmed(app.fileName),
                                       app.bundleName.value_or(""), lastComponent(app.url)})
    if (!candidate.empty()) {
      app.name = candidate;
      break;
    }

  app.source = classifySource(entry.path, flatpak || snap, locations);
  const std::string identifier = text::lowercased(app.bundleIdentifier.value_or(""));
  // Resolved through links because /proc reports the real file of a process; a link's own path
  // would not be found among the running executables.
  const std::string realProgram = resolved ? realPath(*resolved).value_or("") : "";
  // Either the entry starts this very executable, or this executable lies inside the app's folder.
  // The second case covers an entry that starts a wrapper beside it.
  const bool isThisApp =
      !locations.ownExecutable.empty() &&
      (realProgram == locations.ownExecutable || isInside(locations.ownExecutable, app.url));
  // The distribution's and the stores' apps are removed by their own package managers.
  app.isProtected = app.source != InstalledApp::Source::thirdParty || isThisApp ||
                    ownBundleIdentifiers().count(identifier) ||
                    protectedBundleIdentifiers().count(identifier);

  // Empty identifiers and paths are ruled out first, so an app that lacks one cannot match by
  // accident.
  app.isRunning = (!identifier.empty() && running.identifiers.count(identifier)) ||
                  (!realProgram.empty() && running.executables.count(realProgram));
  // Catches an app whose entry starts a script while the running process is another file in the
  // same folder. An app known only by its entry has no folder to search.
  if (!app.isRunning && app.url != entry.path && isDirectory(app.url))
    for (const std::string &executable : running.executables)
      if (isInside(executable, app.url)) {
        app.isRunning = true;
        break;
      }

  if (uses) {
    // The recent-use list may know the app by its name, its identifier or its program, so all
    // three are tried and the latest time is kept.
    for (const std::string &key : {text::lowercased(app.name), identifier,
                                   text::lowercased(app.executableName.value_or(""))}) {
      const auto found = uses->find(key);
      if (!key.empty() && found != uses->end() && (!app.lastUsed || found->second > *app.lastUsed))
        app.lastUsed = found->second;
    }
  }
  return app;
}

RunningApps runningApps(const std::string &procRoot) {
  RunningApps running;
  for (const std::string &name : entriesOf(procRoot)) {
    // Process folders have purely numeric names; the other entries of /proc are passed over.
    if (name.find_first_not_of("0123456789") != std::string::npos)
      continue;
    const std::string process = procRoot + "/" + name;
    char buffer[PATH_MAX];
    // readlink adds no terminating zero, so the text is built from the returned length. It fails
    // for processes the user may not inspect, and those simply add no executable.
    const ssize_t length = ::readlink((process + "/exe").c_str(), buffer, sizeof buffer - 1);
    if (length > 0) {
      std::string target(buffer, static_cast<size_t>(length));
      // Linux appends this 10-character mark when the file was removed or replaced while running,
      // as after an update. Without the cut such an app would look closed.
      if (endsWith(target, " (deleted)"))
        target.erase(target.size() - 10);
      running.executables.insert(target);
    }
    // Flatpak apps run in their own mount namespace; their id is in .flatpak-info.
    if (const auto info = readWholeFile(process + "/root/.flatpak-info")) {
      std::stringstream stream(*info);
      for (std::string line; std::getline(stream, line);)
        if (line.rfind("name=", 0) == 0) {
          running.identifiers.insert(text::lowercased(text::trimmed(line.substr(5))));
          break;
        }
    }
  }
  return running;
}

// Searches the bookmark file as plain text rather than parsing it as XML. Each application tag can
// yield two keys, the registered name and the program's file name, both in lower case as readApp()
// expects. An unreadable file gives an empty map.
std::map<std::string, int64_t> lastUses(const std::string &recentlyUsedFile) {
  std::map<std::string, int64_t> uses;
  const auto content =
      recentlyUsedFile.empty()
          ? std::nullopt
          : readWholeFile(recentlyUsedFile, nullptr, defaultReadLimit, FinalLink::follow);
  if (!content)
    return uses;
  const auto attribute = [](const std::string &tag, const std::string &name) -> std::string {
    // The leading space and the equals sign make the whole attribute name match, so looking for
    // "name" does not stop at "filename".
    const std::string key = " " + name + "=\"";
    const auto start = tag.find(key);
    if (start == std::string::npos)
      return {};
    const auto end = tag.find('"', start + key.size());
    return end == std::string::npos ? std::string{}
                                    : tag.substr(start + key.size(), end - start - key.size());
  };
  const auto record = [&](const std::string &key, int64_t when) {
    if (key.empty())
      return;
    // A new key starts at 0 and only grows, so the order of the tags does not matter and repeated
    // ones leave the newest time.
    auto &newest = uses[key];
    newest = std::max(newest, when);
  };
  for (size_t at = 0; (at = content->find("<bookmark:application ", at)) != std::string::npos;) {
    // A tag that is cut off at the end of the file stops the scan; the uses found so far are kept.
    const auto end = content->find('>', at);
    if (end == std::string::npos)
      break;
    const std::string tag = " " + content->substr(at, end - at);
    at = end;
    const auto when = parseIsoDate(attribute(tag, "modified"));
    if (!when)
      continue;
    record(text::lowercased(attribute(tag, "name")), *when);
    std::string exec = attribute(tag, "exec");
    // The command is usually stored in quotes, often escaped: "&apos;viewer %u&apos;" becomes
    // "viewer %u", so the program can be read as its first word.
    for (const char *quote : {"&apos;", "'"})
      for (size_t q; (q = exec.find(quote)) != std::string::npos;)
        exec.erase(q, std::char_traits<char>::length(quote));
    if (const auto program = execProgram(exec))
      record(text::lowercased(lastComponent(*program)), *when);
  }
  return uses;
}

std::vector<InstalledApp> installedApps(const AppLocations &locations,
                                        const std::optional<RunningApps> &givenRunning,
                                        bool withLastUsed) {
  const std::vector<DesktopEntryFile> entries = desktopEntries(locations.folders);
  // Taken once and shared read-only by the threads, so every app is judged against the same moment
  // and /proc is not walked again for each entry.
  const RunningApps running = givenRunning ? *givenRunning : runningApps(locations.procRoot);
  const auto uses =
      withLastUsed ? std::optional(lastUses(locations.recentlyUsedFile)) : std::nullopt;
  // One slot per entry, sized beforehand: threads write to different elements without a lock, and
  // the entries' order survives whichever thread finishes first.
  std::vector<std::optional<InstalledApp>> slots(entries.size());
  parallelFor(entries.size(), 8, [&](size_t i) {
    slots[i] = readApp(entries[i], locations, running, uses ? &*uses : nullptr);
  });
  std::vector<InstalledApp> apps;
  for (auto &slot : slots)
    if (slot)
      apps.push_back(std::move(*slot));
  // A folder that two entries point into is not either app's own: uninstalling one must not
  // take the other's files, so both fall back to their entries.
  std::map<std::string, int> owners;
  // The count must be complete before any url is changed. With two entries pointing at /opt/Suite
  // it reaches 2, and both are reset below, not just the second.
  for (const InstalledApp &app : apps)
    if (app.url != app.desktopEntry)
      ++owners[app.url];
  for (InstalledApp &app : apps)
    if (app.url != app.desktopEntry && owners[app.url] > 1) {
      app.url = app.desktopEntry;
      app.fileName = withoutExtension(lastComponent(app.url));
    }
  // Stable, so apps with equal names keep the order in which their entries were found.
  std::stable_sort(apps.begin(), apps.end(), [](const InstalledApp &a, const InstalledApp &b) {
    return text::localizedStandardCompare(a.name, b.name) < 0;
  });
  return apps;
}

// Works on its own copy of the list and returns it once the threads have joined. onSized runs on
// the worker threads, possibly several at once and in no fixed order, so it must cope with
// concurrent calls.
std::vector<InstalledApp> measureSizes(std::vector<InstalledApp> apps, int concurrency,
                                       const SizeCallback &onSized) {
  // Zero or a negative number is raised to 1 before the cast, which would otherwise turn -1 into a
  // huge count.
  const size_t limit = static_cast<size_t>(std::max(concurrency, 1));
  parallelFor(apps.size(), limit, [&](size_t i) {
    // For an app without a location of its own this measures just the desktop entry file.
    const uint64_t bytes = allocatedBytesAtPath(apps[i].url);
    apps[i].bytes = bytes; // each thread writes only its own app
    if (onSized)
      onSized(apps[i].url, bytes);
  });
  return apps;
}

std::vector<InstalledApp> scanWithSizes(const AppLocations &locations, bool withLastUsed) {
  return measureSizes(installedApps(locations, std::nullopt, withLastUsed), 4);
}

} // namespace AppScanner

} // namespace baylark
