/*
 * Keeps the way from a scan's root to one item as names with device and inode numbers, and walks
 * it again later to prove that the same item still stands there. of() builds the record from the
 * tree alone. reopen() opens each folder relative to the one just checked and yields either the
 * holding folder with the item's name, or a ScanDrift. On a mismatch whatChanged() looks at the
 * name a second time to choose the cause, which reason() puts into words.
 */
#include "ScannedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>

namespace baylark {

namespace {

using Kind = ScanDrift::Kind;

// O_PATH with O_NOFOLLOW alone would open a link itself; O_DIRECTORY makes that open fail instead.
constexpr int folderFlags = O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC;

FileIdentity identityOf(const struct stat &st) {
  return {static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)};
}

ScanDrift unreadable(int error) { return {Kind::unreadable, error}; }

// What stands at `name` of `folder` now that it is not the scanned step.
ScanDrift whatChanged(int folder, const std::string &name, bool isItem) {
  struct stat st {};
  // This look comes after the failed check, so the name may have vanished in between.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? ScanDrift{Kind::vanished} : unreadable(errno);
  if (S_ISLNK(st.st_mode))
    return {isItem ? Kind::becameLink : Kind::linkOnTheWay};
  if (isMountPointAt(folder, name))
    return {isItem ? Kind::becameMountPoint : Kind::mountedOnTheWay};
  return {Kind::replaced};
}

bool sameKind(ScanTree::Kind kind, mode_t mode) {
  switch (kind) {
  case ScanTree::Kind::file:
    return S_ISREG(mode);
  case ScanTree::Kind::directory:
    return S_ISDIR(mode);
  case ScanTree::Kind::symlink:
    return S_ISLNK(mode);
  case ScanTree::Kind::other: // also an entry the walk could not read
    return true;
  }
  return false;
}

} // namespace

std::string ScanDrift::reason() const {
  switch (kind) {
  case Kind::vanished:
    return "it is gone since the scan";
  case Kind::linkOnTheWay:
    return "a folder on its path is now a link";
  case Kind::becameLink:
    return "it is now a link";
  case Kind::mountedOnTheWay:
    return "a volume is now mounted on its path";
  case Kind::becameMountPoint:
    return "a volume is now mounted on it";
  case Kind::replaced:
    return "another item has taken its place since the scan";
  case Kind::unreadable:
    return std::strerror(error);
  }
  return {};
}

ScannedPath ScannedPath::of(const ScanTree &tree, int node) {
  ScannedPath scanned;
  scanned.root = tree.rootPath();
  scanned.rootIdentity = tree.identity(0);
  // Climbs from the item to node 0, the root, which is not a step; hence the reversal below, and
  // no steps at all when the item is the root.
  for (std::optional<int> n = node; n && *n != 0; n = tree.parent(*n))
    scanned.steps.push_back({std::string(tree.nameBytes(*n)), tree.identity(*n)});
  std::reverse(scanned.steps.begin(), scanned.steps.end());
  // An unknown raw kind becomes `other`, for which sameKind() accepts whatever it finds.
  scanned.kind = ScanTree::kindFromRawValue(tree.raw(node).kind).value_or(ScanTree::Kind::other);
  scanned.mountPoint = (tree.raw(node).flags & BL_FLAG_MOUNT_POINT) != 0;
  return scanned;
}

std::string ScannedPath::path() const {
  std::string result = root;
  for (const Step &step : steps) {
    // A root of "/" already ends in the separator: with the step "home" it gives "/home", not
    // "//home".
    if (result.empty() || result.back() != '/')
      result += '/';
    result += step.name;
  }
  return result;
}

Expected<ReopenedItem, ScanDrift> ScannedPath::reopen() const {
  // The root is opened as written, as the scan did; its identity tells whether it is the same.
  std::vector<Step> road = steps;
  std::string start = root;
  std::optional<FileIdentity> startIdentity = rootIdentity;
  if (road.empty()) {
    // The root itself is the item: the road starts at the folder holding it.
    road.push_back({lastPathComponent(root), rootIdentity});
    start = parentFolder(root);
    // The tree knows nothing of the folder above its root, so only the root's own identity is
    // compared, as the last step.
    startIdentity.reset();
  }
  UniqueFd folder(::open(start.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
  if (folder.fd < 0)
    return errno == ENOENT    ? ScanDrift{Kind::vanished}
           : errno == ENOTDIR ? ScanDrift{Kind::replaced}
                              : unreadable(errno);
  struct stat st {};
  if (startIdentity && (::fstat(folder.fd, &st) != 0 || identityOf(st) != *startIdentity))
    return ScanDrift{Kind::replaced};

  // Stops before the last step: the item may be a file or a link, so it is examined below without
  // being opened.
  for (size_t i = 0; i + 1 < road.size(); ++i) {
    const Step &step = road[i];
    UniqueFd next(::openat(folder.fd, step.name.c_str(), folderFlags));
    if (next.fd < 0) {
      // Saved first, because the system calls in whatChanged() can overwrite errno.
      const int error = errno;
      const ScanDrift changed = whatChanged(folder.fd, step.name, false);
      // `replaced` is also the answer when nothing looks unusual. Unless the open failed because
      // the name is no folder, the error itself (EMFILE, say) is then the true cause.
      return changed.kind == Kind::replaced && error != ENOTDIR && error != ELOOP
                 ? unreadable(error)
                 : changed;
    }
    // openat() crosses into a mounted volume, so a mount made since the scan shows here as another
    // identity.
    if (step.identity && (::fstat(next.fd, &st) != 0 || identityOf(st) != *step.identity))
      return whatChanged(folder.fd, step.name, false);
    folder = std::move(next);
  }

  const Step &item = road.back();
  if (::fstatat(folder.fd, item.name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? ScanDrift{Kind::vanished} : unreadable(errno);
  const bool wasRoot = steps.empty();
  // Tested before the identity, so that a new link is caught even where the tree holds none.
  if (S_ISLNK(st.st_mode) && kind != ScanTree::Kind::symlink)
    return ScanDrift{Kind::becameLink};
  if (item.identity && identityOf(st) != *item.identity)
    return whatChanged(folder.fd, item.name, true);
  // A volume scanned whole is refused by the removal guard; only a mount since the scan counts.
  if (!wasRoot && !mountPoint && isMountPointAt(folder.fd, item.name))
    return ScanDrift{Kind::becameMountPoint};
  // Still needed after the identity test: the tree may hold no identity, and a file system can
  // give a freed inode number to an item of another kind.
  if (!sameKind(kind, st.st_mode))
    return ScanDrift{Kind::replaced};
  return ReopenedItem{std::move(folder), item.name, identityOf(st), st.st_mode};
}

} // namespace baylark
