/*
 * Records the way from an anchor folder to an item as names with identities and owners, and later
 * walks it again to find whether the same item still stands there. Roads come from a scan tree
 * (of), from the disk now (look, lookAll) or from names alone (unrecorded). reopen and
 * reopenFolder open the anchor, go down one held folder at a time and compare each with its
 * record, and return the held folder to act in. A mismatch ends the walk with a ScanDrift, which
 * gives it as words or as an errno. look follows links on the way; reopening refuses them.
 */
#include "ScannedPath.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "HeldActs.h"
#include "TextSplit.h"
#include "platform/Paths.h"

namespace baylark {

namespace {

using Kind = ScanDrift::Kind;

constexpr int folderFlags = O_PATH | O_DIRECTORY;

std::string joined(const std::string &folder, const std::string &name) {
  // An anchor of "/" already ends in the separator, so "/" and "a" give "/a", not "//a".
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

using held::isOneName;

ScanDrift drift(Kind kind, std::string place = {}, int error = 0) {
  return {kind, error, std::move(place)};
}

std::optional<struct statx> factsAt(int folder, const std::string &name) {
  struct statx facts {};
  // An empty name asks for the facts of the descriptor itself, which also works on O_PATH. A link
  // is described, not followed, and looking does not trigger an automount. On failure errno is
  // left for the caller to read.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(folder, name.c_str(), flags, identityMask | STATX_MODE | STATX_UID, &facts) != 0)
    return std::nullopt;
  return facts;
}

// What stands at `name` of `folder` now that it is not the step seen; `place` spells it.
ScanDrift whatChanged(int folder, const std::string &name, const std::string &place, bool isItem) {
  struct stat st {};
  // A vanished item gets an empty place, which makes reason() speak of "it"; a vanished folder on
  // the way is named.
  if (::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0)
    return errno == ENOENT ? drift(Kind::vanished, isItem ? std::string() : place)
                           : drift(Kind::unreadable, place, errno);
  if (S_ISLNK(st.st_mode))
    return drift(isItem ? Kind::becameLink : Kind::linkOnTheWay, place);
  // A volume mounted over a folder shows another identity, so this is asked before settling on
  // `replaced`, the answer when nothing more exact fits.
  if (isMountPointAt(folder, name))
    return drift(isItem ? Kind::becameMountPoint : Kind::mountedOnTheWay, place);
  return drift(Kind::replaced, place);
}

// Whether a folder owned by `now` may stand for a folder of a road: the owner the road records,
// or where it records none in a road kept before owners were, the user who kept it or root.
bool ownerHolds(const std::optional<uint32_t> &recorded, uint32_t now,
                const std::optional<uint32_t> &unrecordedOwners) {
  // A recorded owner must be the same, with no exception for root. Without one, unrecordedOwners =
  // 1000 admits 1000 and 0 but not 1001, and when that is empty too, any owner passes.
  if (recorded)
    return *recorded == now;
  return !unrecordedOwners || now == *unrecordedOwners || now == 0;
}

// The anchor, taken as written: the caller trusts its spelling, and its identity (and owner, in a
// stored road) tells whether it is still the folder seen.
Expected<UniqueFd, ScanDrift> openAnchor(const std::string &anchor,
                                         const std::optional<FileIdentity> &identity,
                                         const std::optional<uint32_t> &owner = {},
                                         const std::optional<uint32_t> &unrecordedOwners = {}) {
  UniqueFd folder(::open(anchor.c_str(), folderFlags | O_CLOEXEC));
  if (folder.fd < 0) {
    // Kept at once, since the calls that follow may change errno.
    const int error = errno;
    if (error == ENOENT)
      return drift(Kind::vanished, anchor);
    return error == ENOTDIR ? drift(Kind::replaced, anchor)
                            : drift(Kind::unreadable, anchor, error);
  }
  const auto facts = factsAt(folder.fd, "");
  // With a recorded identity, facts that cannot be read count as a mismatch. Without one, as when
  // a road is first looked at, the folder is taken as it is.
  if (identity && (!facts || !identity->matches(identityOf(*facts), true))) {
    struct stat st {};
    // The open followed a link at the anchor, so this separate look at the name only picks the
    // reason to report; the anchor is refused either way.
    const bool link = ::lstat(anchor.c_str(), &st) == 0 && S_ISLNK(st.st_mode);
    return drift(link ? Kind::linkOnTheWay : Kind::replaced, anchor);
  }
  if (facts && !ownerHolds(owner, facts->stx_uid, unrecordedOwners))
    return drift(Kind::ownerChanged, anchor);
  return folder;
}

// Walks the first `count` steps, each a folder, down from `folder`; `place` follows the walk.
// `seen`, when given, gets each step as it is now.
Expected<UniqueFd, ScanDrift> walkFolders(UniqueFd folder, std::string &place,
                                          const std::vector<ScannedPath::Step> &steps, size_t count,
                                          bool makeMissing,
                                          const std::optional<uint32_t> &unrecordedOwners = {},
                                          std::vector<ScannedPath::Step> *seen = nullptr) {
  // Becomes true once a step has been made here and stays so: everything below a new folder is new
  // and cannot match its record. With steps a, b, c and b missing, a is checked, then b and c are
  // made without a comparison.
  bool made = false;
  for (size_t i = 0; i < count; ++i) {
    const ScannedPath::Step &step = steps[i];
    const std::string stepPlace = joined(place, step.name);
    if (!isOneName(step.name))
      return drift(Kind::unreadable, stepPlace, EINVAL);
    Act<UniqueFd> opened = held::openEntry(folder.fd, step.name, folderFlags);
    if (!opened && opened.error().error == ENOENT && makeMissing) {
      // Made with 0777, which the process's umask narrows, as for an ordinary new folder.
      Act<UniqueFd> madeHere = held::makeFolder(folder.fd, step.name, 0777);
      if (madeHere) {
        made = true;
        opened = std::move(madeHere);
      } else if (madeHere.error().error == EEXIST) { // made by someone else: checked as found
        // `made` stays as it was, so a folder that someone else made in between must still match
        // the record.
        opened = held::openEntry(folder.fd, step.name, folderFlags);
      } else {
        return drift(Kind::unreadable, stepPlace, madeHere.error().error);
      }
    }
    if (!opened) {
      const int error = opened.error().error;
      // whatChanged looks at the name afresh. If it finds no link, mount or absence, the open
      // itself may be what failed: EACCES on an unchanged folder is reported as unreadable with
      // that error, while ENOTDIR or ELOOP keep the answer `replaced`.
      const ScanDrift changed = whatChanged(folder.fd, step.name, stepPlace, false);
      return changed.kind == Kind::replaced && error != ENOTDIR && error != ELOOP
                 ? drift(Kind::unreadable, stepPlace, error)
                 : changed;
    }
    UniqueFd next = std::move(opened).value();
    // The facts are read from the opened descriptor, so what is compared is the very folder the
    // walk goes on in, whatever happens to the name.
    const auto facts = factsAt(next.fd, "");
    if (!facts)
      return drift(Kind::unreadable, stepPlace, errno);
    const FileIdentity now = identityOf(*facts);
    if (!made) {
      if (step.identity && !step.identity->matches(now, true))
        return whatChanged(folder.fd, step.name, stepPlace, false);
      if (!ownerHolds(step.owner, facts->stx_uid, unrecordedOwners))
        return drift(Kind::ownerChanged, stepPlace);
    }
    // Gets the identity and owner found now, also for folders just made, so the caller can build a
    // road that matches the present state.
    if (seen)
      seen->push_back({step.name, now, facts->stx_uid});
    folder = std::move(next);
    // Advanced only after the step has passed, so on success `place` spells the folder returned.
    place = stepPlace;
  }
  return folder;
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
    // A road without a known kind accepts whatever stands there; reopen still refuses a link for
    // it beforehand.
    return true;
  }
  return false;
}

ScanTree::Kind kindOf(mode_t mode) {
  if (S_ISREG(mode))
    return ScanTree::Kind::file;
  if (S_ISDIR(mode))
    return ScanTree::Kind::directory;
  // Devices, sockets and pipes all become `other`.
  return S_ISLNK(mode) ? ScanTree::Kind::symlink : ScanTree::Kind::other;
}

// The names below `anchor` that lead to `path`; nothing when it does not lie inside.
std::optional<std::vector<std::string>> namesBelow(const std::string &anchor,
                                                   const std::string &path) {
  const std::string_view base = paths::withoutTrailingSlashes(anchor);
  // The anchor itself gives an empty list, which differs from nothing, the answer for a path
  // outside.
  if (paths::withoutTrailingSlashes(path) == base)
    return std::vector<std::string>{};
  if (!paths::isInside(path, anchor))
    return std::nullopt;
  // Skips the anchor and its slash: with "/home/u" the first 8 bytes of "/home/u/a/b" go, leaving
  // "a" and "b"; with "/" only one byte goes. A doubled or trailing slash would give an empty
  // name, which isOneName refuses later, so callers strip trailing slashes first.
  return splitKeepingEmpty(std::string_view(path).substr(base == "/" ? 1 : base.size() + 1), '/');
}

} // namespace

std::string ScanDrift::reason() const {
  // Without a place the sentence is about the item itself and its caller names it; with one, the
  // second switch names the entry that changed.
  if (place.empty()) {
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
    case Kind::ownerChanged:
      return "it now belongs to another user";
    case Kind::unprovable:
      return "it changed since the scan, and its volume keeps no creation times to show it is "
             "not another item made in its place";
    }
    return {};
  }
  switch (kind) {
  case Kind::vanished:
    return place + " is gone";
  case Kind::linkOnTheWay:
  case Kind::becameLink:
    return place + " is now a link";
  case Kind::mountedOnTheWay:
  case Kind::becameMountPoint:
    return "a volume is now mounted on " + place;
  case Kind::replaced:
    return "another item now stands at " + place;
  case Kind::unreadable:
    return place + ": " + std::strerror(error);
  case Kind::ownerChanged:
    return place + " now belongs to another user";
  case Kind::unprovable:
    return place + " changed since it was looked at, and its volume keeps no creation times to "
                   "show it is not another item made in its place";
  }
  return {};
}

// Folds the kinds into errno values for callers that report failures so. Several share a value: a
// link gives ELOOP whether it is the item or on the way, and both `replaced` and `unprovable` give
// ESTALE.
int ScanDrift::errorCode() const {
  switch (kind) {
  case Kind::vanished:
    return ENOENT;
  case Kind::linkOnTheWay:
  case Kind::becameLink:
    return ELOOP;
  case Kind::mountedOnTheWay:
  case Kind::becameMountPoint:
    return EBUSY;
  case Kind::replaced:
  case Kind::unprovable:
    return ESTALE;
  case Kind::ownerChanged:
    return EPERM;
  case Kind::unreadable:
    return error;
  }
  return EIO;
}

ScannedPath ScannedPath::of(const ScanTree &tree, int node) {
  ScannedPath scanned;
  scanned.root = tree.rootPath();
  scanned.rootIdentity = tree.identity(0);
  // Climbs from the node to the root, so the steps come out last first and are reversed below.
  // Node 0 is left out, as its path is already in `root`; a road to node 0 has no steps.
  for (std::optional<int> n = node; n && *n != 0; n = tree.parent(*n))
    scanned.steps.push_back({std::string(tree.nameBytes(*n)), tree.identity(*n)});
  std::reverse(scanned.steps.begin(), scanned.steps.end());
  // A stored kind that matches no known value becomes `other`, which accepts any kind but a link
  // on reopening.
  scanned.kind = ScanTree::kindFromRawValue(tree.raw(node).kind).value_or(ScanTree::Kind::other);
  scanned.mountPoint = (tree.raw(node).flags & BL_FLAG_MOUNT_POINT) != 0;
  return scanned;
}

Expected<ScannedPath, ScanDrift> ScannedPath::look(const std::string &anchor,
                                                   const std::string &given) {
  const std::string path(paths::withoutTrailingSlashes(given));
  const auto names = namesBelow(anchor, path);
  if (!names)
    return drift(Kind::unreadable, path, EINVAL);
  ScannedPath road;
  road.root = std::string(paths::withoutTrailingSlashes(anchor));
  // No identity is passed: there is no earlier record to compare with, and what is found here
  // becomes the record.
  auto opened = openAnchor(road.root, std::nullopt);
  if (!opened)
    return opened.error();
  UniqueFd folder = std::move(opened).value();
  const auto anchorFacts = factsAt(folder.fd, "");
  road.rootIdentity = anchorFacts ? std::optional(identityOf(*anchorFacts)) : std::nullopt;
  road.rootOwner = anchorFacts ? std::optional(anchorFacts->stx_uid) : std::nullopt;
  std::string place = road.root;
  for (size_t i = 0; i < names->size(); ++i) {
    const std::string &name = (*names)[i];
    const std::string stepPlace = joined(place, name);
    const bool last = i + 1 == names->size();
    if (!isOneName(name))
      return drift(Kind::unreadable, stepPlace, EINVAL);
    const auto facts = factsAt(folder.fd, name);
    if (!facts)
      return errno == ENOENT ? drift(Kind::vanished, last ? std::string() : stepPlace)
                             : drift(Kind::unreadable, stepPlace, errno);
    // The last name is the item, recorded without being opened or followed. A link here is the
    // item itself, with kind symlink.
    if (last) {
      road.steps.push_back({name, identityOf(*facts), facts->stx_uid});
      road.kind = kindOf(facts->stx_mode);
      road.mountPoint = isMountPointAt(folder.fd, name);
      return road;
    }
    // For anchor "/home/u" and path "/home/u/l/a" with l pointing to "/data", the road becomes
    // root "/data" with the single step "a". The steps before the link are dropped, so a later
    // reopen meets no link on its way.
    if (S_ISLNK(facts->stx_mode)) {
      // A link as it stands now: the road starts again at its target.
      const auto target = realPath(stepPlace);
      if (!target)
        return drift(Kind::unreadable, stepPlace, errno);
      auto restarted = openAnchor(*target, std::nullopt);
      if (!restarted)
        return restarted.error();
      folder = std::move(restarted).value();
      road.root = *target;
      const auto targetFacts = factsAt(folder.fd, "");
      road.rootIdentity = targetFacts ? std::optional(identityOf(*targetFacts)) : std::nullopt;
      road.rootOwner = targetFacts ? std::optional(targetFacts->stx_uid) : std::nullopt;
      road.steps.clear();
      place = *target;
      continue;
    }
    Act<UniqueFd> entry = held::openEntry(folder.fd, name, folderFlags);
    if (!entry)
      return whatChanged(folder.fd, name, stepPlace, false);
    UniqueFd next = std::move(entry).value();
    // Read again from the opened folder: the earlier facts belong to the name, which could have
    // changed before the open.
    const auto opened = factsAt(next.fd, "");
    if (!opened)
      return drift(Kind::unreadable, stepPlace, errno);
    road.steps.push_back({name, identityOf(*opened), opened->stx_uid});
    folder = std::move(next);
    place = stepPlace;
  }
  // The anchor itself: a road with no step.
  road.kind = ScanTree::Kind::directory;
  return road;
}

namespace {

// The roads below one anchor, walked in path order: the folders on the way to the last path stay
// open, so the next path that passes them goes on from the deepest one it shares. Only plain
// folders are taken this way; a path that meets anything else on its way gets a look of its own.
class SharedWalk {
public:
  explicit SharedWalk(std::string anchor) : anchor_(std::move(anchor)) {}

  Expected<ScannedPath, ScanDrift> look(const std::string &path) {
    const auto names = namesBelow(anchor_, path);
    // The anchor itself, a path outside it and an anchor that does not open go to the plain look,
    // which gives the road or the exact reason.
    if (!names || names->empty() || !openRoot())
      return ScannedPath::look(anchor_, path);
    size_t shared = 0;
    // The last name is kept out of the comparison because it is the item, not a folder to enter.
    // With a and b open from a/b/x, the path a/c/y shares one folder: b is dropped and c entered.
    while (shared < open_.size() && shared + 1 < names->size() &&
           open_[shared].step.name == (*names)[shared])
      ++shared;
    open_.resize(shared);
    for (size_t i = shared; i + 1 < names->size(); ++i)
      if (!enter((*names)[i]))
        return ScannedPath::look(anchor_, path);
    const std::string &name = names->back();
    const auto facts = isOneName(name) ? factsAt(top(), name) : std::nullopt;
    // The plain look repeats the step to tell a missing item from an unreadable one, which this
    // shorter way does not report.
    if (!facts)
      return ScannedPath::look(anchor_, path);
    ScannedPath road;
    road.root = std::string(paths::withoutTrailingSlashes(anchor_));
    road.rootIdentity = rootIdentity_;
    road.rootOwner = rootOwner_;
    for (const Folder &folder : open_)
      road.steps.push_back(folder.step);
    road.steps.push_back({name, identityOf(*facts), facts->stx_uid});
    road.kind = kindOf(facts->stx_mode);
    road.mountPoint = isMountPointAt(top(), name);
    return road;
  }

private:
  struct Folder {
    ScannedPath::Step step;
    UniqueFd fd;
  };

  bool openRoot() {
    // The root is opened at the first path that needs it and then kept; after a failure the next
    // path tries again.
    if (root_.fd >= 0)
      return true;
    auto opened = openAnchor(std::string(paths::withoutTrailingSlashes(anchor_)), std::nullopt);
    if (!opened)
      return false;
    root_ = std::move(opened).value();
    const auto facts = factsAt(root_.fd, "");
    rootIdentity_ = facts ? std::optional(identityOf(*facts)) : std::nullopt;
    rootOwner_ = facts ? std::optional(facts->stx_uid) : std::nullopt;
    return true;
  }

  // The deepest open folder, or the root when none is open; valid only after openRoot() has
  // succeeded.
  int top() const { return open_.empty() ? root_.fd : open_.back().fd.fd; }

  // One more folder of the way, as look() takes it when it is no link.
  bool enter(const std::string &name) {
    if (!isOneName(name))
      return false;
    const auto facts = factsAt(top(), name);
    // A link needs the restart at its target that only ScannedPath::look makes, so the shared walk
    // gives up on it.
    if (!facts || S_ISLNK(facts->stx_mode))
      return false;
    auto entered = held::openEntry(top(), name, folderFlags);
    if (!entered)
      return false;
    UniqueFd next = std::move(entered).value();
    const auto opened = factsAt(next.fd, "");
    if (!opened)
      return false;
    open_.push_back({{name, identityOf(*opened), opened->stx_uid}, std::move(next)});
    return true;
  }

  std::string anchor_;
  UniqueFd root_;
  std::optional<FileIdentity> rootIdentity_;
  std::optional<uint32_t> rootOwner_;
  std::vector<Folder> open_;
};

} // namespace

std::vector<Expected<ScannedPath, ScanDrift>>
ScannedPath::lookAll(const std::vector<std::string> &given, const std::string &home) {
  std::vector<std::string> spelled, anchors;
  for (const std::string &path : given) {
    spelled.emplace_back(paths::withoutTrailingSlashes(path));
    anchors.push_back(anchorFor(spelled.back(), home));
  }
  // By anchor, then by path: paths that share folders follow each other.
  std::vector<size_t> order(spelled.size());
  for (size_t i = 0; i < order.size(); ++i)
    order[i] = i;
  // Indices are sorted, not the paths, so that results can be stored under their place in `given`.
  // The order only saves opening folders again; the walk compares names itself and does not depend
  // on it for a right answer.
  std::sort(order.begin(), order.end(), [&](size_t a, size_t b) {
    return std::tie(anchors[a], spelled[a]) < std::tie(anchors[b], spelled[b]);
  });
  std::vector<std::optional<Expected<ScannedPath, ScanDrift>>> found(spelled.size());
  std::optional<SharedWalk> walk;
  for (size_t k = 0; k < order.size(); ++k) {
    const size_t i = order[k];
    if (k > 0 && spelled[i] == spelled[order[k - 1]]) {
      // Equal paths stand side by side after the sort, so a repeated one takes a copy of the
      // result. Each input therefore has its own entry, failures included.
      found[i] = found[order[k - 1]];
      continue;
    }
    // A new anchor needs a new walk, since the open folders belong to the old one.
    if (k == 0 || anchors[i] != anchors[order[k - 1]])
      walk.emplace(anchors[i]);
    found[i] = walk->look(spelled[i]);
  }
  std::vector<Expected<ScannedPath, ScanDrift>> roads;
  roads.reserve(found.size());
  for (auto &road : found)
    roads.push_back(std::move(*road));
  return roads;
}

std::optional<ScannedPath> ScannedPath::unrecorded(const std::string &anchor,
                                                   const std::string &path) {
  const auto names = namesBelow(anchor, std::string(paths::withoutTrailingSlashes(path)));
  if (!names)
    return std::nullopt;
  ScannedPath road;
  road.root = std::string(paths::withoutTrailingSlashes(anchor));
  // Steps without an identity skip that comparison on reopening. Links on the way and a link at
  // the item are still refused, and the disk is not touched here.
  for (const std::string &name : *names)
    road.steps.push_back({name, std::nullopt});
  road.kind = ScanTree::Kind::other;
  return road;
}

std::string ScannedPath::anchorFor(const std::string &path, const std::string &home) {
  // The anchor is opened as written, links followed, so a home reached through a link works; for
  // other paths the check starts at "/".
  return paths::isInside(path, home) ? std::string(paths::withoutTrailingSlashes(home)) : "/";
}

std::string ScannedPath::path() const {
  std::string result = root;
  for (const Step &step : steps)
    result = joined(result, step.name);
  return result;
}

ScannedPath ScannedPath::folder() const {
  ScannedPath holding = *this;
  // With no steps the root is the item, so its parent becomes the root. The recorded identity and
  // owner described the old root and would make the parent fail, hence the resets.
  if (holding.steps.empty()) {
    holding.root = parentFolder(root);
    holding.rootIdentity.reset();
    holding.rootOwner.reset();
  } else {
    holding.steps.pop_back();
  }
  holding.kind = ScanTree::Kind::directory;
  holding.mountPoint = false;
  return holding;
}

Expected<ReopenedItem, ScanDrift> ScannedPath::reopen(ScannedPath *folderRoad) const {
  // The root itself is the item: the road starts at the folder holding it.
  std::vector<Step> road = steps;
  std::string start = root;
  std::optional<FileIdentity> startIdentity = rootIdentity;
  std::optional<uint32_t> startOwner = rootOwner;
  if (road.empty()) {
    // The item's identity and owner move to the step along with its name, leaving the parent
    // folder to be opened without a comparison. A `road` is then never empty, as back() and size()
    // - 1 below need.
    road.push_back({lastPathComponent(root), rootIdentity, rootOwner});
    start = parentFolder(root);
    startIdentity.reset();
    startOwner.reset();
  }
  auto anchor = openAnchor(start, startIdentity, startOwner, unrecordedOwners);
  if (!anchor)
    return anchor.error();
  // Must be read before the anchor is moved into the walk on the following lines.
  const auto anchorNow = folderRoad ? factsAt(anchor->fd, "") : std::nullopt;
  std::string place = start;
  std::vector<Step> seen;
  // Stops one step before the end: the item is examined by name inside the held folder and not
  // opened, so files, links and unreadable items go the same way.
  auto folder = walkFolders(std::move(anchor).value(), place, road, road.size() - 1, false,
                            unrecordedOwners, folderRoad ? &seen : nullptr);
  if (!folder)
    return folder.error();

  const Step &item = road.back();
  const std::string itemPlace = joined(place, item.name);
  if (!isOneName(item.name))
    return drift(Kind::unreadable, itemPlace, EINVAL);
  const auto facts = factsAt(folder->fd, item.name);
  if (!facts)
    return errno == ENOENT ? drift(Kind::vanished) : drift(Kind::unreadable, itemPlace, errno);
  const mode_t mode = facts->stx_mode;
  const FileIdentity now = identityOf(*facts);
  // Tested before the identity so that the reason names the link, and so that a road without
  // identities refuses it as well.
  if (S_ISLNK(mode) && kind != ScanTree::Kind::symlink)
    return drift(Kind::becameLink, itemPlace);
  // A folder's status-change time moves with every entry made or removed in it; where it is all
  // the volume keeps, a folder that changed cannot be told from one made again.
  if (item.identity && !item.identity->matches(now, false)) {
    const ScanDrift changed = whatChanged(folder->fd, item.name, itemPlace, true);
    // The same device and inode with a differing identity is reported as `unprovable` only where
    // the record had no creation time of its own; otherwise the answer of whatChanged stands.
    const bool sameNumber =
        item.identity->device == now.device && item.identity->inode == now.inode;
    return changed.kind == Kind::replaced && sameNumber && item.identity->bornIsChange
               ? drift(Kind::unprovable, itemPlace)
               : changed;
  }
  // A volume scanned whole is refused by the removal guard; only a mount since the scan counts.
  if (!steps.empty() && !mountPoint && isMountPointAt(folder->fd, item.name))
    return drift(Kind::becameMountPoint, itemPlace);
  // Catches a change of kind where no identity was recorded to show it.
  if (!sameKind(kind, mode))
    return drift(Kind::replaced, itemPlace);
  // Filled in only when all checks have passed, so a failed call leaves the caller's road as it
  // was. It carries the identities and owners just seen, which is why the allowance for unrecorded
  // owners is dropped.
  if (folderRoad) {
    *folderRoad = this->folder();
    folderRoad->rootIdentity = anchorNow ? std::optional(identityOf(*anchorNow)) : std::nullopt;
    folderRoad->rootOwner = anchorNow ? std::optional(anchorNow->stx_uid) : std::nullopt;
    folderRoad->steps = std::move(seen);
    folderRoad->unrecordedOwners.reset();
  }
  // The descriptor is that of the folder holding the item; the caller acts on it together with the
  // name, and can use the identity to check once more before removing.
  return ReopenedItem{std::move(folder).value(), item.name, now, mode, place};
}

Expected<HeldFolder, ScanDrift> ScannedPath::reopenFolder(bool makeMissing) const {
  auto anchor = openAnchor(root, rootIdentity, rootOwner, unrecordedOwners);
  if (!anchor)
    return anchor.error();
  std::string place = root;
  // All steps are folders here, so the walk takes the whole count and the last one is returned
  // held. With makeMissing the steps are made as needed, but the anchor must exist: openAnchor
  // does not create it.
  auto folder = walkFolders(std::move(anchor).value(), place, steps, steps.size(), makeMissing,
                            unrecordedOwners);
  if (!folder)
    return folder.error();
  return HeldFolder{std::move(folder).value(), place};
}

} // namespace baylark
