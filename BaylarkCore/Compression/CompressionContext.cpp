/*
 * Decides from a folder's path alone whether its contents must be left alone, and collects the two
 * facts about running programs that the rules and the file checks use. A path is first folded to
 * one canonical spelling, then tested against the caller's exclusions, the fixed prefixes and
 * finally each of its components, and the first match gives the reason. The location rules work on
 * strings and do not touch the disk. Process and application lookups come in through interfaces,
 * and the overloads without parameters bind them to the running Linux system.
 */
#include "CompressionContext.h"
#include "Utf8.h"

#include <algorithm>
#include <map>
#include <sys/stat.h>
#include <unistd.h>

#include "Text.h"
#include "platform/ApplicationIndex.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/ProcessSource.h"

namespace baylark::TransparentCompression {

namespace {

using text::endsWith;
using text::lowercased;
using text::startsWith;

// System places a catalog may name that a Linux volume never holds, kept as they are, then the
// Linux system trees in their folded form.
const std::vector<std::string> &systemPrefixes() {
  // Each entry ends in "/" and is compared with a folded path, which ends in "/" too. So "/usr"
  // itself matches as "/usr/", while "/library" does not match "/lib/". Entries for /var and /etc
  // must be written with "/private" in front, because that is how foldPath spells them; a plain
  // "/etc/" here would match nothing.
  static const std::vector<std::string> prefixes{
      "/System/", "/Library/Apple/", "/usr/", "/bin/", "/sbin/", "/private/var/db/",
      "/private/var/vm/", "/private/var/protected/", "/cores/", "/.vol/", "/dev/",
      "/.Spotlight-V100/", "/.fseventsd/", "/.DocumentRevisions-V100/", "/Library/Updates/",
      "/opt/homebrew/var/", "/usr/local/var/",
      // Linux: the system's own trees, package and service state, kernel file systems.
      "/boot/", "/lib/", "/lib32/", "/lib64/", "/libx32/", "/proc/", "/sys/", "/run/",
      "/private/etc/", "/private/var/lib/", "/private/var/cache/", "/private/var/log/",
      "/private/var/spool/", "/nix/store/"};
  return prefixes;
}

// Application code installed outside /usr: add-on packages and Snap's mounted squashfs trees.
const std::vector<std::string> &codePrefixes() {
  // Tested after the system prefixes, so "/opt/homebrew/var/" is reported as a system location and
  // the rest of "/opt/" as application code.
  static const std::vector<std::string> prefixes{"/opt/", "/snap/"};
  return prefixes;
}

const std::vector<std::string> &privateAliases() {
  // Adding an alias here changes how foldPath spells that tree, so prefixes for it must then be
  // written below "/private" as well.
  static const std::vector<std::string> aliases{"/var", "/tmp", "/etc"};
  return aliases;
}

const std::set<std::string> &systemFolderNames() {
  static const std::set<std::string> names{".Trash",
                                           ".Trashes",
                                           ".Spotlight-V100",
                                           ".fseventsd",
                                           ".DocumentRevisions-V100",
                                           ".TemporaryItems",
                                           ".MobileBackups",
                                           ".PKInstallSandboxManager",
                                           ".HFS+ Private Directory Data"};
  return names;
}

const std::set<std::string> &backupExtensions() {
  // Extensions in this and the next two sets are lower case without a dot, because componentRule
  // lowercases a component's extension before looking it up.
  static const std::set<std::string> extensions{"backupbundle", "sparsebundle", "backupdb",
                                                "tmbackup", "inprogress"};
  return extensions;
}

const std::set<std::string> &dataStoreExtensions() {
  static const std::set<std::string> extensions{
      "photoslibrary", "photolibrary", "musiclibrary",
      "tvlibrary",     "aplibrary",    "migratedphotolibrary",
      "imovielibrary", "theater",      "fcpbundle",
      "lrlibrary",     "vmwarevm",     "pvm",
      "utm",           "parallels",    "vbox",
      "mailbox",       "sbarchive"};
  return extensions;
}

const std::set<std::string> &codeBundleExtensions() {
  static const std::set<std::string> extensions{
      "framework", "xpc",         "appex",      "kext",  "systemextension", "dext",      "plugin",
      "bundle",    "qlgenerator", "mdimporter", "saver", "prefpane",        "component", "driver"};
  return extensions;
}

// Folders directly inside "X.app/Contents" that count as code. Others, such as "Resources", are
// not refused by this rule, so files there can still be considered.
const std::set<std::string> &appBundleFolders() {
  static const std::set<std::string> names{
      "MacOS",   "Frameworks",       "PlugIns",    "XPCServices",      "Helpers",
      "Library", "SharedFrameworks", "Extensions", "SystemExtensions", "LoginItems"};
  return names;
}

// Snapshot folders of the btrfs snapshot tools: copies that share all their blocks.
const std::set<std::string> &snapshotFolderNames() {
  static const std::set<std::string> names{".snapshots", "timeshift", "timeshift-btrfs"};
  return names;
}

// Splits at "/" and drops empty parts, so leading, trailing and doubled slashes leave no trace:
// "/private//var/x/" gives "private", "var", "x", and "/" gives an empty list.
std::vector<std::string> components(const std::string &folded) {
  std::vector<std::string> parts;
  size_t start = 0;
  while (start < folded.size()) {
    const size_t slash = folded.find('/', start);
    const size_t end = slash == std::string::npos ? folded.size() : slash;
    if (end > start)
      parts.push_back(folded.substr(start, end - start));
    start = end + 1;
  }
  return parts;
}

// Looks only at the two components before `i`, so it holds for any home folder, wherever that is.
// The test of `i` comes first because the subtractions would wrap around for 0 and 1.
bool belowLocalShare(const std::vector<std::string> &k, size_t i) {
  return i >= 2 && k[i - 1] == "share" && k[i - 2] == ".local";
}

// Judges the component after a "Library" at `i`. The caller must have checked that `i + 1` exists,
// as it is read without a test.
std::optional<SkipReason> libraryRule(const std::vector<std::string> &k, size_t i,
                                      const std::set<std::string> &running) {
  const std::string &n = k[i + 1];
  if (n == "Mobile Documents" || n == "CloudStorage")
    return SkipReason::cloudFile;
  if (n == "Group Containers" || n == "Daemon Containers")
    return SkipReason::appDataStore;
  if (n == "Metadata" || n == "Biome" || n == "Trial" || n == "DuetExpertCenter" ||
      n == "IntelligencePlatform")
    return SkipReason::systemLocation;
  // Refuses only the container of an application that is running. "Containers" itself, or the
  // container of a stopped application, passes, so the walk can still go down to the others.
  if (n == "Containers" && i + 2 < k.size() && running.count(k[i + 2]))
    return SkipReason::inUse;
  if (n == "Application Support" && i + 2 < k.size() && k[i + 2] == "MobileSync")
    return SkipReason::backup;
  return std::nullopt;
}

// The Linux places that mirror the rules above: the freedesktop Trash, snapshot folders,
// Flatpak's installed apps and its per-app data of running apps, container storage.
std::optional<SkipReason> linuxComponentRule(const std::vector<std::string> &k, size_t i,
                                             const std::set<std::string> &running) {
  const std::string &c = k[i];
  if (startsWith(c, ".Trash-") || (c == "Trash" && belowLocalShare(k, i)))
    return SkipReason::systemLocation;
  if (snapshotFolderNames().count(c))
    return SkipReason::backup;
  if (c == "flatpak" && belowLocalShare(k, i))
    return SkipReason::appCode;
  if (c == "containers" && belowLocalShare(k, i))
    return SkipReason::appDataStore;
  // The same idea for Flatpak: ".var/app/<id>" is refused while <id> runs, and ".var/app" alone is
  // not.
  if (c == ".var" && i + 2 < k.size() && k[i + 1] == "app" && running.count(k[i + 2]))
    return SkipReason::inUse;
  return std::nullopt;
}

// Applies the rules to one component, with its neighbours where a rule needs them. Whole names are
// compared with their exact case, extensions without regard to case: "Old.PhotosLibrary" is a data
// store, but ".trash" is not ".Trash".
std::optional<SkipReason> componentRule(const std::vector<std::string> &k, size_t i,
                                        const std::set<std::string> &running) {
  const std::string &c = k[i];
  if (systemFolderNames().count(c))
    return SkipReason::systemLocation;
  if (c == "Backups.backupdb")
    return SkipReason::backup;
  const std::string x = lowercased(pathExtension(c));
  if (!x.empty()) {
    if (backupExtensions().count(x))
      return SkipReason::backup;
    if (dataStoreExtensions().count(x))
      return SkipReason::appDataStore;
    if (codeBundleExtensions().count(x))
      return SkipReason::appCode;
  }
  // Needs three components in a row, as in "Foo.app/Contents/MacOS", so a folder named "Contents"
  // elsewhere is not taken for a bundle.
  if (c == "Contents" && i > 0 && i + 1 < k.size() && endsWith(lowercased(k[i - 1]), ".app") &&
      appBundleFolders().count(k[i + 1]))
    return SkipReason::appCode;
  // A "Library" without a match falls through to the Linux rules rather than ending the test.
  if (c == "Library" && i + 1 < k.size())
    if (auto reason = libraryRule(k, i, running))
      return reason;
  return linuxComponentRule(k, i, running);
}

} // namespace

std::string foldPath(const std::string &path) {
  std::string folded = path;
  while (folded.size() >= 2 && folded.back() == '/')
    folded.pop_back();
  static const std::string dataVolume = "/System/Volumes/Data";
  // Must come before the aliases: "/System/Volumes/Data/var/x" becomes "/var/x" here and
  // "/private/var/x/" below. The volume folder itself keeps its name, as its trailing slash is
  // already gone, and so stays under "/System/".
  if (startsWith(folded, dataVolume + "/"))
    folded.erase(0, dataVolume.size());
  // The alias must match a whole component: "/var" and "/var/log" are moved, "/variable" is not.
  for (const std::string &alias : privateAliases())
    if (folded == alias || startsWith(folded, alias + "/")) {
      folded = "/private" + folded;
      break;
    }
  // At this point only the root still ends in "/", so it is not doubled. An empty path also
  // becomes "/".
  if (folded.empty() || folded.back() != '/')
    folded += '/';
  return folded;
}

std::optional<SkipReason> systemRules(const std::string &path,
                                      const std::set<std::string> &runningContainers,
                                      const std::vector<std::string> &excluded) {
  const std::string folded = foldPath(path);
  // Exclusions come first, so a folder that is both excluded and a system location is reported as
  // excluded. An entry without its trailing "/" would also match siblings that merely begin with
  // the same name.
  for (const std::string &entry : excluded)
    if (startsWith(folded, entry))
      return SkipReason::excluded;
  for (const std::string &prefix : systemPrefixes())
    if (startsWith(folded, prefix))
      return SkipReason::systemLocation;
  for (const std::string &prefix : codePrefixes())
    if (startsWith(folded, prefix))
      return SkipReason::appCode;
  const std::vector<std::string> k = components(folded);
  // Goes from the outermost component inwards, so an outer folder decides the reason. In
  // "/home/u/.local/share/Trash/Old.photoslibrary" the match is "Trash" at index 4, giving a
  // system location, and the library's own extension is not reached.
  for (size_t i = 0; i < k.size(); ++i)
    if (auto reason = componentRule(k, i, runningContainers))
      return reason;
  return std::nullopt;
}

std::set<FileKey> openFileKeys(const ProcessSource &processes) { return heldElsewhere(processes); }

std::set<std::string> runningBundleIdentifiers(const ProcessSource &processes,
                                               const ApplicationIndex &applications) {
  std::set<std::string> identifiers;
  std::map<std::string, bool> looked; // application path -> already asked
  for (const int32_t pid : processes.allProcessIDs()) {
    // A process whose executable path is empty is passed over instead of failing the whole
    // snapshot.
    const std::string executable = repairUtf8(processes.facts(pid).executablePath);
    if (executable.empty())
      continue;
    const auto app = applications.enclosingAppPath(executable);
    // An application often runs as several processes. `emplace` reports false for a path already
    // present, so its identifier is asked for once, even when the first lookup found none.
    if (!app || !looked.emplace(*app, true).second)
      continue;
    if (auto identifier = applications.appBundleIdentifier(*app))
      identifiers.insert(*identifier);
  }
  return identifiers;
}

std::set<FileKey> openFileKeys() { return openFileKeys(LinuxProcessSource()); }

std::set<std::string> runningBundleIdentifiers() {
  const DesktopEntryIndex applications(DesktopEntryIndex::defaultFolders(), paths::homeFolder());
  return runningBundleIdentifiers(LinuxProcessSource(), applications);
}

} // namespace baylark::TransparentCompression
