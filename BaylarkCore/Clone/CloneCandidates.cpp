/*
 * Picks the files of a scanned tree that are worth comparing, and keeps a run's counts and
 * progress for its threads. collectCandidates tests a start folder by its whole path, then walks
 * down and tests each subfolder before entering it, so a folder with a reason is counted once and
 * nothing below it is read. The path rules come in two kinds: prefixes anchored at the root, and
 * names or suffixes that match at any depth. Counters and ProgressSink each guard their state with
 * a mutex and hand out copies, so a reader never holds a reference into changing data.
 */
#include "CloneCandidates.h"

#include "ScanTree.h"
#include "Text.h"

#include <array>
#include <ctime>

namespace baylark::CloneDedupe {
namespace {

using text::endsWith;
using text::startsWith;

// The original system's places, then their Linux counterparts.
constexpr std::array<const char *, 20> systemPaths = {"/System",
                                                      "/Library/Apple",
                                                      "/usr",
                                                      "/bin",
                                                      "/sbin",
                                                      "/private/var/db",
                                                      "/private/var/vm",
                                                      "/private/var/protected",
                                                      "/var/db",
                                                      "/var/vm",
                                                      "/dev",
                                                      "/cores",
                                                      "/.vol",
                                                      "/proc",
                                                      "/sys",
                                                      "/run",
                                                      "/boot",
                                                      "/etc",
                                                      "/lib",
                                                      "/lib64"};
// Installed software outside the package manager's tree.
constexpr std::array<const char *, 4> applicationPaths = {"/opt", "/snap", "/var/lib/flatpak",
                                                          "/var/lib/snapd"};
// These match a folder name at any depth, so they also cover other mounted volumes, which the
// root-anchored systemPaths can't reach.
constexpr std::array<const char *, 7> systemNames = {".DocumentRevisions-V100",
                                                     ".Spotlight-V100",
                                                     ".fseventsd",
                                                     ".TemporaryItems",
                                                     ".PKInstallSandboxManager",
                                                     ".PKInstallSandboxManager-SystemSoftware",
                                                     "lost+found"};
// ".snapshots" holds btrfs snapshots (snapper); "timeshift" and "timeshift-btrfs" too.
constexpr std::array<const char *, 7> backupNames = {
    "Backups.backupdb", ".MobileBackups", ".timemachine",   ".Backups.backupdb",
    ".snapshots",       "timeshift",      "timeshift-btrfs"};
// The suffix lists must stay in lower case: they are compared with lowercased names, so an entry
// with a capital letter would never match.
constexpr std::array<const char *, 9> mediaLibrarySuffixes = {
    ".photoslibrary", ".photolibrary", ".migratedphotolibrary",
    ".aplibrary",     ".musiclibrary", ".tvlibrary",
    ".imovielibrary", ".fcpbundle",    ".theater"};
constexpr std::array<const char *, 4> backupSuffixes = {".backupbundle", ".sparsebundle",
                                                        ".sparseimage", ".inprogress"};
// Compared with exact case, and only directly inside "Contents". "Resources" is not listed, so
// this rule leaves the files there as possible candidates.
constexpr std::array<const char *, 9> bundlePartNames = {
    "MacOS",          "Frameworks", "PlugIns",    "XPCServices",  "Library",
    "_CodeSignature", "Helpers",    "Extensions", "SharedSupport"};
constexpr std::array<const char *, 15> bundleSuffixes = {
    ".app",         ".appex",      ".xpc",      ".bundle",
    ".plugin",      ".kext",       ".dext",     ".systemextension",
    ".qlgenerator", ".mdimporter", ".prefpane", ".saver",
    ".component",   ".vst",        ".vst3"};

template <size_t N> bool contains(const std::array<const char *, N> &names, const std::string &n) {
  for (const char *name : names)
    if (n == name)
      return true;
  return false;
}

template <size_t N>
bool endsWithAny(const std::array<const char *, N> &suffixes, const std::string &n) {
  for (const char *suffix : suffixes)
    if (endsWith(n, suffix))
      return true;
  return false;
}

// Matches whole components: "/usr" covers "/usr" and "/usr/lib" but not "/usrlocal". The prefix
// must have no trailing slash: with "/data/", the path "/data/x" has an 'x' where the slash is
// looked for and does not match.
bool underPrefix(const std::string &path, const std::string &prefix) {
  return path == prefix ||
         (startsWith(path, prefix) && path.size() > prefix.size() && path[prefix.size()] == '/');
}

// The root needs its own case: "/" + "/" + "usr" would give "//usr", which the prefix "/usr" does
// not match.
std::string childPath(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

} // namespace

// The first count for a reason creates its entry at zero, so a snapshot lists just the reasons
// that were added.
void Counters::addSkipped(SkipReason reason, int64_t n) {
  std::lock_guard guard(lock_);
  skipped_[reason] += n;
}

void Counters::setExamined(int64_t examined) {
  std::lock_guard guard(lock_);
  examined_ = examined;
}

// Both totals change under one lock, so a snapshot never shows a file without its bytes.
void Counters::addHashed(uint64_t bytes) {
  std::lock_guard guard(lock_);
  ++hashed_;
  bytes_ += bytes;
}

// The values fill Snapshot by position and must follow its field order; hashed and examined have
// the same type, so swapping them would still compile.
Counters::Snapshot Counters::snapshot() const {
  std::lock_guard guard(lock_);
  return {skipped_, hashed_, bytes_, examined_};
}

// Without a callback the sink still keeps the progress for current(), and the clock is never read.
ProgressSink::ProgressSink(OnProgress<Progress> callback, std::function<uint64_t()> clock)
    : callback_(std::move(callback)), clock_(std::move(clock)) {}

void ProgressSink::enter(const std::function<void(Progress &)> &change) { apply(change, true); }

void ProgressSink::advance(const std::function<void(Progress &)> &change) { apply(change, false); }

Progress ProgressSink::current() const {
  std::lock_guard guard(lock_);
  return progress_;
}

// The change runs while lock_ is held, so it must not call back into this sink. It is applied even
// when no report follows, and goes out with a later one.
void ProgressSink::apply(const std::function<void(Progress &)> &change, bool always) {
  {
    std::lock_guard guard(lock_);
    change(progress_);
    // Most changes are not reported: they take no turn.
    if (!callback_ || (!always && clock_() <= last_ + progressInterval))
      return;
  }
  // Taken before the copy, so reports also reach the callback in the order they were taken.
  std::lock_guard turn(reportLock_);
  // The time is tested again because another worker may have reported during the wait. With the
  // last report at 0 ms, two workers at 101 ms both pass the first test; the first sets last_ to
  // 101 ms, and the second, at 105 ms, finds 105 <= 201 and stays silent.
  std::optional<Progress> report;
  {
    std::lock_guard guard(lock_);
    const uint64_t now = clock_();
    if (always || now > last_ + progressInterval) {
      last_ = now;
      report = progress_;
    }
  }
  // Still inside the turn but without lock_: the callback may call current(), while enter() from
  // it would wait for the turn its own thread holds.
  if (report)
    callback_(*report);
}

std::optional<SkipReason> locationSkipReason(const std::string &path,
                                             const std::vector<std::string> &excluding) {
  // Exclusions come first and see the path as given, so they decide the reason even inside a
  // system location.
  for (const auto &prefix : excluding)
    if (underPrefix(path, prefix))
      return SkipReason::excluded;
  // "/System/Volumes/Data/Users/a" is judged as "/Users/a"; otherwise the prefix "/System" would
  // take the whole data volume. The erased part ends before the slash, so the rest stays absolute.
  std::string p = path;
  if (startsWith(p, "/System/Volumes/Data/"))
    p.erase(0, std::string("/System/Volumes/Data").size());
  for (const char *prefix : systemPaths)
    if (underPrefix(p, prefix))
      return SkipReason::systemLocation;
  for (const char *prefix : applicationPaths)
    if (underPrefix(p, prefix))
      return SkipReason::appCode;
  return std::nullopt;
}

// Judges one name by itself and its two nearest ancestors, so a caller has to test every component
// on the way down. The first matching rule gives the reason.
std::optional<SkipReason> componentSkipReason(const std::string &name, const std::string &parent,
                                              const std::string &grandparent) {
  // Volume trashes of the freedesktop specification are ".Trash-UID" (".Trash/UID" is covered).
  if (name == ".Trash" || name == ".Trashes" || startsWith(name, ".Trash-"))
    return SkipReason::trash;
  if (name == "Trash" && parent == "share" && grandparent == ".local")
    return SkipReason::trash;
  if (contains(systemNames, name))
    return SkipReason::systemLocation;
  if (contains(backupNames, name) || startsWith(name, "com.apple.TimeMachine."))
    return SkipReason::backup;
  if (parent == "Library" && (name == "Mobile Documents" || name == "CloudStorage"))
    return SkipReason::cloudStorage;
  if (name == "flatpak" && parent == "share" && grandparent == ".local")
    return SkipReason::appCode;
  // The suffix rules below need a dot and the bundle rule needs the parent "Contents", so most
  // names can leave before the lowercasing. A new rule for names without a dot belongs above this
  // line.
  if (name.find('.') == std::string::npos && parent != "Contents")
    return std::nullopt;
  const std::string lower = text::lowercased(name);
  if (endsWithAny(mediaLibrarySuffixes, lower))
    return SkipReason::mediaLibrary;
  if (endsWithAny(backupSuffixes, lower))
    return SkipReason::backup;
  if (endsWith(lower, ".framework"))
    return SkipReason::appCode;
  if (parent != "Contents")
    return std::nullopt;
  // For "Foo.app/Contents/MacOS" the name is listed and the grandparent, lowercased to "foo.app",
  // ends in ".app", so the folder is app code.
  if (contains(bundlePartNames, name) && endsWithAny(bundleSuffixes, text::lowercased(grandparent)))
    return SkipReason::appCode;
  return std::nullopt;
}

std::optional<SkipReason> componentsSkipReason(const std::string &path, std::string *last,
                                               std::string *beforeLast) {
  std::string previous, beforePrevious;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find('/', start);
    if (end == std::string::npos)
      end = path.size();
    // Empty pieces from a leading, doubled or trailing slash are dropped: "/a//b/" yields "a" and
    // "b", with "a" as the parent of "b".
    if (end > start) {
      std::string piece = path.substr(start, end - start);
      if (auto reason = componentSkipReason(piece, previous, beforePrevious))
        return reason;
      // The older name moves up before the new piece replaces it; the other order would lose the
      // grandparent.
      beforePrevious = std::move(previous);
      previous = std::move(piece);
    }
    start = end + 1;
  }
  if (last)
    *last = std::move(previous);
  if (beforeLast)
    *beforeLast = std::move(beforePrevious);
  return std::nullopt;
}

std::optional<SkipReason> pathSkipReason(const std::string &path,
                                         const std::vector<std::string> &excluding) {
  // The prefix rules go first here, so an excluded trash folder counts as excluded, not as trash.
  if (auto reason = locationSkipReason(path, excluding))
    return reason;
  return componentsSkipReason(path);
}

std::vector<Candidate> collectCandidates(const ScanTree &tree, int node, uint64_t minimumBytes,
                                         const std::vector<std::string> &excluding,
                                         Counters &counters) {
  std::vector<Candidate> candidates;
  candidates.reserve(tree.raw(node).items);
  const ScanTree::Node start = tree.node(node);
  if (start.kind == ScanTree::Kind::file)
    return {{tree.path(node), start.logical}};
  const std::string startPath = tree.path(node);
  if (auto reason = pathSkipReason(startPath, excluding)) {
    counters.addSkipped(*reason, 1);
    return {};
  }
  // Any one of these flags drops the entry and what lies below it without adding to the skip
  // counts.
  constexpr uint32_t passOver = BL_FLAG_UNREADABLE | BL_FLAG_FIRMLINK | BL_FLAG_MOUNT_POINT |
                                BL_FLAG_ERROR | BL_FLAG_EXCLUDED | BL_FLAG_REMOVED;
  struct Entry {
    int node;
    std::string path, parent, grandparent;
  };
  std::vector<Entry> stack{{node, startPath, "", ""}};
  while (!stack.empty()) {
    // Taken out of the stack before the loop, because pushing subfolders may move the stack's
    // storage.
    Entry entry = std::move(stack.back());
    stack.pop_back();
    const std::string name(tree.nameBytes(entry.node));
    for (const int child : tree.childRange(entry.node)) {
      const bl_node &raw = tree.raw(child);
      if (raw.flags & passOver)
        continue;
      // Files below the minimum leave before the flags are looked at and are not counted; one of
      // exactly the minimum stays. A file with several flags counts once, under the first that
      // matches.
      if (raw.kind == BL_KIND_FILE) {
        if (raw.logical < minimumBytes)
          continue;
        if (raw.flags & BL_FLAG_HARDLINK_DUPLICATE)
          counters.addSkipped(SkipReason::hardLinked, 1);
        else if (raw.flags & BL_FLAG_DATALESS)
          counters.addSkipped(SkipReason::dataless, 1);
        else if (raw.flags & BL_FLAG_PURGEABLE)
          counters.addSkipped(SkipReason::purgeable, 1);
        else
          candidates.push_back(
              {childPath(entry.path, std::string(tree.nameBytes(child))), raw.logical});
      } else if (raw.kind == BL_KIND_DIRECTORY) {
        // Subfolders wait on the stack until this folder's loop ends, so the files of one folder
        // stay together in the result.
        const std::string childName(tree.nameBytes(child));
        const std::string path = childPath(entry.path, childName);
        // The name rules go before the prefixes here, so a folder that both would keep out counts
        // under the name's reason.
        auto reason = componentSkipReason(childName, name, entry.parent);
        if (!reason)
          reason = locationSkipReason(path, excluding);
        if (reason)
          counters.addSkipped(*reason, 1);
        else
          stack.push_back({child, path, name, entry.parent});
      }
    }
  }
  return candidates;
}

} // namespace baylark::CloneDedupe
