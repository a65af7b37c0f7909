/*
 * Builds a table of installed applications from their .desktop files once, in the constructor, and
 * tells from it which application an executable belongs to. For each file the constructor settles
 * an id, reads the keys, resolves the program to a path and decides whether that program's folder
 * may stand for the application. The lookups scan entries_ in the order it was filled, so earlier
 * folders win ties. enclosingAppPath gives a desktop file's path, which is the key the other
 * lookups take. Entries are not read again, so a later installation shows only in a new index.
 */
#include "platform/ApplicationIndex.h"

#include <algorithm>
#include <climits>
#include <filesystem>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/DesktopEntry.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

namespace fs = std::filesystem;

// Listed in search order: resolveProgram takes the first hit, so a program in /usr/local/bin hides
// one of the same name in /usr/bin. The PATH variable plays no part.
std::vector<std::string> programFolders(const std::string &home) {
  std::vector<std::string> folders = {"/usr/local/bin",   "/usr/bin",   "/bin",
                                      "/usr/local/games", "/usr/games", "/snap/bin"};
  if (!home.empty())
    folders.push_back(home + "/.local/bin");
  return folders;
}

// An absolute path is taken without a check that it exists, a bare name is searched for, and a
// relative path with a slash gives an empty result.
std::string resolveProgram(const std::string &program, const std::string &home) {
  if (program.empty())
    return {};
  std::string candidate;
  if (program.front() == '/') {
    candidate = program;
  } else if (program.find('/') == std::string::npos) {
    for (const std::string &folder : programFolders(home)) {
      const std::string path = folder + "/" + program;
      if (::access(path.c_str(), X_OK) == 0) {
        candidate = path;
        break;
      }
    }
  }
  if (candidate.empty())
    return {};
  // The folder kept for the application comes from this result: where /usr/bin/frob is a link to
  // /opt/frob/frob, the resolved path leads to /opt/frob instead of the shared /usr/bin.
  return realPath(candidate).value_or(candidate);
}

// Folders shared by many programs never stand for one application.
bool isSharedFolder(const std::string &folder, const std::string &home) {
  static const std::set<std::string> shared = {"/",
                                               "/bin",
                                               "/sbin",
                                               "/usr",
                                               "/usr/bin",
                                               "/usr/sbin",
                                               "/usr/local",
                                               "/usr/local/bin",
                                               "/usr/local/sbin",
                                               "/usr/games",
                                               "/usr/local/games",
                                               "/usr/libexec",
                                               "/usr/lib",
                                               "/usr/lib64",
                                               "/lib",
                                               "/lib64",
                                               "/opt",
                                               "/snap/bin",
                                               "/usr/local/lib",
                                               "/usr/lib/systemd"};
  if (shared.count(folder))
    return true;
  // This holds at any depth: a program at /opt/frob/bin/frob gets no application folder and is
  // matched by its exact path alone.
  if (isSharedProgramFolderName(fs::path(folder).filename().string()))
    return true;
  // "/usr/lib/" is 9 characters long, so the search from 9 finds any deeper slash:
  // /usr/lib/x86_64-linux-gnu is shared, /usr/lib/frob/x86_64-linux-gnu is not.
  if (folder.starts_with("/usr/lib/") && folder.ends_with("-linux-gnu") &&
      folder.find('/', 9) == std::string::npos)
    return true;
  return !home.empty() && (folder == home || folder == home + "/.local/bin" ||
                           folder == home + "/bin" || folder == home + "/Applications");
}

// Every .desktop file below the folder (links to files followed, links to folders not). A
// subfolder that cannot be read is left out and the others are still read.
std::vector<fs::path> desktopFilesBelow(const std::string &folder) {
  std::vector<fs::path> files;
  std::vector<std::string> pending = {folder};
  while (!pending.empty()) {
    const std::string current = std::move(pending.back());
    pending.pop_back();
    for (const std::string &name : listFolder(current).value_or(std::vector<std::string>{})) {
      const std::string path = current + "/" + name;
      struct stat st {};
      if (::lstat(path.c_str(), &st) != 0)
        continue;
      // lstat described the link itself, so a linked folder is not entered and links that form a
      // loop cannot keep the walk going. The later stat follows a link to see whether it ends at a
      // regular file.
      if (S_ISDIR(st.st_mode))
        pending.push_back(path);
      else if (name.ends_with(".desktop") && name != ".desktop" && ::stat(path.c_str(), &st) == 0 &&
               S_ISREG(st.st_mode))
        files.push_back(path);
    }
  }
  return files;
}

} // namespace

bool isSharedProgramFolderName(const std::string &name) {
  static const std::set<std::string> names = {"bin",   "sbin",    "lib",   "lib32",
                                              "lib64", "libexec", "share", "include"};
  return names.count(name) != 0;
}

std::vector<std::string> DesktopEntryIndex::defaultFolders() { return applicationFolderPaths(); }

DesktopEntryIndex::DesktopEntryIndex(const std::vector<std::string> &applicationFolders,
                                     std::string home)
    : home_(std::move(home)) {
  std::set<std::string> seenIds;
  for (const std::string &folder : applicationFolders) {
    std::vector<fs::path> files = desktopFilesBelow(folder);
    std::error_code error;
    // Two files of one folder can share an id: a/b.desktop and a-b.desktop both become "a-b".
    // Sorting makes the winner independent of the listing order; paths compare by component, so
    // a/b.desktop comes first.
    std::sort(files.begin(), files.end());
    for (const fs::path &file : files) {
      // The desktop-file id: the path below the folder with "/" turned into "-", without
      // ".desktop", as the installed-applications list names it.
      std::string id = fs::relative(file, folder, error).replace_extension().string();
      std::replace(id.begin(), id.end(), '/', '-');
      // The id is claimed before the file is read, so an unreadable file still hides the same id
      // in later folders.
      if (!seenIds.insert(id).second)
        continue;
      const auto text = readWholeFile(file.string(), nullptr, defaultReadLimit, FinalLink::follow);
      if (!text)
        continue;
      // Text that does not parse still yields an entry, which entryAt finds by its path.
      const DesktopEntryKeys keys = parseDesktopEntry(*text).value_or(DesktopEntryKeys{});
      const auto key = [&](const char *name) {
        const auto found = keys.find(name);
        return found == keys.end() ? std::string() : found->second;
      };
      // A TryExec value is used alone when present: Exec is not tried even if TryExec resolves to
      // no program.
      const std::string flatpak = key("X-Flatpak"), tryExec = key("TryExec");
      Entry entry;
      entry.path = file.string();
      // Duplicates were judged by the file's id above; the Flatpak id only replaces it in the
      // entry.
      entry.id = flatpak.empty() ? id : flatpak;
      entry.name = localizedName(keys);
      // A Flatpak program runs inside its sandbox, under paths the host cannot match.
      if (flatpak.empty())
        entry.program = resolveProgram(
            tryExec.empty() ? execProgram(key("Exec")).value_or("") : tryExec, home_);
      if (!entry.program.empty()) {
        const std::string parent = fs::path(entry.program).parent_path().string();
        if (!isSharedFolder(parent, home_))
          entry.appFolder = parent;
      }
      entries_.push_back(std::move(entry));
    }
  }
}

std::optional<std::string>
DesktopEntryIndex::enclosingAppPath(const std::string &executable) const {
  if (executable.empty() || executable.front() != '/')
    return std::nullopt;
  // Exact programs are tried over the whole table before any folder, so /opt/suite/write and
  // /opt/suite/calc each find their own entry although they share a folder. Flatpak entries have
  // neither program nor folder and match in neither pass.
  for (const Entry &entry : entries_)
    if (entry.program == executable)
      return entry.path;
  const Entry *best = nullptr;
  for (const Entry &entry : entries_) {
    if (entry.appFolder.empty() || !paths::isInside(executable, entry.appFolder))
      continue;
    // The deepest folder wins: /opt/suite/extra beats /opt/suite for a helper inside it. On equal
    // length the earlier entry stays.
    if (!best || entry.appFolder.size() > best->appFolder.size())
      best = &entry;
  }
  return best ? std::optional<std::string>(best->path) : std::nullopt;
}

// The pointer leads into entries_ and must not outlive the index. Paths are compared as plain
// strings, so `appPath` has to be spelled as the constructor built it.
const DesktopEntryIndex::Entry *DesktopEntryIndex::entryAt(const std::string &appPath) const {
  for (const Entry &entry : entries_)
    if (entry.path == appPath)
      return &entry;
  return nullptr;
}

std::optional<std::string>
DesktopEntryIndex::appBundleIdentifier(const std::string &appPath) const {
  const Entry *entry = entryAt(appPath);
  return entry ? std::optional<std::string>(entry->id) : std::nullopt;
}

std::optional<std::string> DesktopEntryIndex::appName(const std::string &appPath) const {
  const Entry *entry = entryAt(appPath);
  return entry ? entry->name : std::nullopt;
}

// A known application without a resolved program, such as a Flatpak, gives the same empty answer
// as an unknown path.
std::optional<std::string> DesktopEntryIndex::mainExecutablePath(const std::string &appPath) const {
  const Entry *entry = entryAt(appPath);
  if (!entry || entry->program.empty())
    return std::nullopt;
  return entry->program;
}

} // namespace baylark
