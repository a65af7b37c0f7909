#include "RemovalGuard.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"
#include "platform/VolumeSystem.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <fcntl.h>
#include <string_view>
#include <sys/stat.h>

namespace baylark {

namespace {

using paths::isInside;
using paths::isSameOrInside;

// One dpkg list is far below this; a larger file is not a list.
constexpr size_t listReadLimit = size_t(64) << 20;

// Without empty and "." components and a "/" at the end; ".." stays, links may stand under it.
std::string cleaned(std::string_view path) {
  if (path.empty() || path.front() != '/')
    return std::string(path);
  std::string out;
  size_t at = 0;
  while (at < path.size()) {
    const size_t slash = path.find('/', at);
    const std::string_view component =
        path.substr(at, slash == std::string_view::npos ? std::string_view::npos : slash - at);
    if (!component.empty() && component != ".") {
      out += '/';
      out += component;
    }
    if (slash == std::string_view::npos)
      break;
    at = slash + 1;
  }
  return out.empty() ? "/" : out;
}

constexpr std::array<std::string_view, 10> systemTrees = {
    "/usr", "/etc", "/boot", "/bin", "/sbin", "/var/lib", "/proc", "/sys", "/dev", "/run"};

bool isSystemTree(std::string_view path) {
  for (const std::string_view tree : systemTrees)
    if (isSameOrInside(path, tree))
      return !isInside(path, "/usr/local"); // the administrator's own, not the system's
  // /lib, /lib32, /lib64, /libx32 and whatever else a distribution names so.
  const std::string_view top = path.substr(0, path.find('/', 1));
  return top.starts_with("/lib");
}

bool sameInode(const FileIdentity &a, const FileIdentity &b) {
  return a.device == b.device && a.inode == b.inode;
}

// The Trash at `path` as the kernel names it (a link to it resolved; it may not exist yet) and
// the identity of it and of every folder holding it: a second name of one of them (a bind mount
// of home) does not make it movable.
struct TrashPlace {
  std::string real;
  std::vector<FileIdentity> chain;
};

TrashPlace trashPlace(const std::string &path) {
  TrashPlace place;
  if (const auto real = realPath(path)) {
    place.real = *real;
  } else if (const auto folder = realPath(parentFolder(path))) {
    place.real =
        *folder == "/" ? "/" + lastPathComponent(path) : *folder + "/" + lastPathComponent(path);
  } else {
    return place;
  }
  for (std::string at = place.real;; at = parentFolder(at)) {
    if (const auto identity = identityAt(AT_FDCWD, at))
      place.chain.push_back(*identity);
    if (at == "/" || at.empty())
      break;
  }
  return place;
}

} // namespace

DpkgPackageFiles::DpkgPackageFiles(std::string infoFolder) : folder_(std::move(infoFolder)) {}

void DpkgPackageFiles::load() const {
  const auto names = listFolder(folder_);
  if (!names)
    return; // no dpkg here: nothing is known to be installed by it
  for (const std::string &name : *names) {
    if (!name.ends_with(".list"))
      continue;
    const auto text = readWholeFile(folder_ + "/" + name, nullptr, listReadLimit);
    if (!text)
      continue;
    size_t at = 0;
    while (at < text->size()) {
      size_t end = text->find('\n', at);
      if (end == std::string::npos)
        end = text->size();
      const std::string_view line = std::string_view(*text).substr(at, end - at);
      at = end + 1;
      // Most lines lie in the system's trees: passed over before anything is copied.
      if (line.size() > 2 && line.front() == '/' && !isSystemTree(line))
        owned_.insert(cleaned(line));
    }
  }
}

void DpkgPackageFiles::readNow() const {
  std::call_once(loaded_, [this] { load(); });
}

bool DpkgPackageFiles::owns(const std::string &path) const {
  readNow();
  return owned_.count(cleaned(path)) > 0;
}

RemovalGuard::RemovalGuard(std::string home, std::shared_ptr<const PackageFiles> packages)
    : home_(home.empty() ? std::string() : cleaned(home)), packages_(std::move(packages)) {
  if (!home_.empty())
    resolvedHome_ = realPath(home_).value_or(home_);
  // Home and what holds it by identity, which no second name of theirs changes.
  if (!resolvedHome_.empty() && resolvedHome_.front() == '/') {
    for (std::string folder = resolvedHome_;; folder = parentFolder(folder)) {
      if (const auto identity = identityAt(AT_FDCWD, folder))
        identities_.emplace_back(*identity, folder == resolvedHome_ ? Refusal::homeFolder
                                                                    : Refusal::holdsHomeFolder);
      if (folder == "/")
        break;
    }
  }
  std::vector<std::string> trees(systemTrees.begin(), systemTrees.end());
  for (const std::string &name : listFolder("/").value_or(std::vector<std::string>{}))
    if (name.starts_with("lib"))
      trees.push_back("/" + name);
  for (const std::string &tree : trees) {
    struct stat st {};
    // A link at the top ("/bin" to "usr/bin") names a tree of the system as well.
    if (::stat(tree.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
      identities_.push_back(
          {FileIdentity{static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)},
           Refusal::systemFolder});
  }
}

void RemovalGuard::readPackageListsNow() const {
  if (packages_)
    packages_->readNow();
}

RemovalGuard &RemovalGuard::knowTrash(std::string homeTrash, uint32_t uid) {
  trash_ = Trash{std::move(homeTrash), uid};
  return *this;
}

RemovalGuard &RemovalGuard::knowExclusionsUnread() {
  exclusionsUnread_ = true;
  return *this;
}

RemovalGuard &RemovalGuard::knowExclusions(const std::vector<std::string> &folders) {
  exclusionsUnread_ = false;
  excluded_.clear();
  holdingExcluded_.clear();
  excludedFolders_.clear();
  for (const std::string &folder : folders) {
    const std::string path = cleaned(folder);
    excluded_.insert(path);
    // Every folder above it holds an exclusion; one already known has its own above it too.
    for (std::string above = parentFolder(path); !above.empty() && above != path;
         above = parentFolder(above))
      if (!holdingExcluded_.insert(above).second || above == "/")
        break;
    if (const auto identity = identityAt(AT_FDCWD, folder))
      excludedFolders_.insert({identity->device, identity->inode});
  }
  return *this;
}

RemovalGuard::Place RemovalGuard::placeAt(const std::string &path) {
  Place place;
  place.written = cleaned(path);
  place.resolved = place.written;
  const std::string name = lastPathComponent(place.written);
  if (name == "." || name == "..") {
    place.resolved = realPath(place.written).value_or(place.written);
  } else if (place.written != "/") {
    if (const auto folder = realPath(parentFolder(place.written)))
      place.resolved = *folder == "/" ? "/" + name : *folder + "/" + name;
  }
  place.mountPoint = isMountPointAt(AT_FDCWD, place.written);
  place.identity = identityAt(AT_FDCWD, place.written);
  place.otherNames = otherNamesOf(place.resolved);
  return place;
}

RemovalGuard::Place RemovalGuard::placeOf(const std::string &written, const std::string &realFolder,
                                          const std::string &name, const FileIdentity &identity,
                                          bool mountPoint) {
  Place place;
  place.written = cleaned(written);
  place.resolved = cleaned(realFolder == "/" ? "/" + name : realFolder + "/" + name);
  place.mountPoint = mountPoint;
  place.identity = identity;
  place.otherNames = otherNamesOf(place.resolved);
  return place;
}

RemovalGuard::Place RemovalGuard::placeOf(const ScanTree &tree, int node,
                                          const std::string &realRoot) {
  Place place;
  place.written = cleaned(tree.path(node));
  const std::string root = cleaned(tree.rootPath());
  place.resolved = place.written;
  if (place.written == root)
    place.resolved = cleaned(realRoot);
  else if (isInside(place.written, root))
    place.resolved = cleaned(realRoot + place.written.substr(root == "/" ? 0 : root.size()));
  place.mountPoint = (tree.raw(node).flags & BL_FLAG_MOUNT_POINT) != 0;
  return place;
}

std::optional<RemovalGuard::Refusal> RemovalGuard::checkSpelling(const std::string &given,
                                                                 Scope scope) const {
  if (given.empty() || given.front() != '/')
    return std::nullopt;
  const std::string path = cleaned(given);
  for (const std::string *home : {&home_, &resolvedHome_}) {
    if (home->empty())
      continue;
    if (path == *home)
      return Refusal::homeFolder;
    if (isInside(*home, path))
      return Refusal::holdsHomeFolder;
  }
  if (path == "/" || parentFolder(path) == "/")
    return Refusal::topLevel;
  if (scope == Scope::claim)
    return std::nullopt;
  if (isSystemTree(path))
    return Refusal::systemFolder;
  // dpkg installs nothing in a home folder: its lists are read only for a place outside it.
  const auto inside = [&](const std::string &home) {
    return home.size() > 1 && isInside(path, home);
  };
  const bool inHome = inside(home_) || inside(resolvedHome_);
  if (!inHome && packages_ && packages_->owns(path))
    return Refusal::packageFile;
  return std::nullopt;
}

std::optional<RemovalGuard::Refusal> RemovalGuard::checkIdentity(const FileIdentity &identity,
                                                                 Scope scope) const {
  for (const auto &[known, refusal] : identities_)
    if (sameInode(known, identity) && (scope == Scope::removal || refusal != Refusal::systemFolder))
      return refusal;
  return std::nullopt;
}

std::optional<RemovalGuard::Refusal> RemovalGuard::check(const Place &place, Scope scope) const {
  std::vector<const std::string *> spellings = {&place.written, &place.resolved};
  for (const std::string &name : place.otherNames)
    spellings.push_back(&name);
  // The most telling of them: home before what holds it, both before the top level.
  std::optional<Refusal> structural;
  for (const std::string *spelling : spellings)
    if (const auto refusal = checkSpelling(*spelling, Scope::claim))
      structural = std::min(structural.value_or(Refusal::topLevel), *refusal);
  if (place.identity)
    if (const auto refusal = checkIdentity(*place.identity, Scope::claim))
      structural = std::min(structural.value_or(Refusal::topLevel), *refusal);
  if (structural)
    return structural;
  if (place.mountPoint)
    return Refusal::mountPoint;
  if (scope == Scope::claim)
    return std::nullopt;
  if (exclusionsUnread_)
    return Refusal::exclusionsUnread;
  for (const std::string *spelling : spellings)
    if (const auto refusal = checkSpelling(*spelling, scope))
      return refusal;
  if (place.identity)
    if (const auto refusal = checkIdentity(*place.identity, scope))
      return refusal;
  if (const auto refusal = checkTrash(place))
    return refusal;
  if (excludes(place))
    return Refusal::excluded;
  return std::nullopt;
}

std::optional<RemovalGuard::Refusal> RemovalGuard::checkTrash(const Place &place) const {
  if (!trash_)
    return std::nullopt;
  std::vector<std::string> names = place.otherNames;
  names.push_back(place.resolved);
  // Read at each question, never kept: the Trash may be made, or become a link, after the guard
  // was, and the mover follows it as it stands at the move.
  if (const TrashPlace home = trashPlace(trash_->home); !home.real.empty()) {
    for (const std::string &name : names)
      if (isSameOrInside(name, home.real))
        return Refusal::inTrash;
    for (const std::string &name : names)
      if (isSameOrInside(home.real, name))
        return Refusal::holdsTrash;
    if (place.identity)
      for (const FileIdentity &folder : home.chain)
        if (sameInode(folder, *place.identity))
          return Refusal::holdsTrash;
  }
  // The Trashes of the item's own volume, which take it when the home Trash cannot: only a place
  // spelled with such a folder can lie in one, so the mount table is read for no other.
  if (place.resolved.find("/.Trash") == std::string::npos)
    return std::nullopt;
  const std::string topdir = mountRootOf(parentFolder(place.resolved));
  const std::string top = topdir == "/" ? "" : topdir;
  if (isSameOrInside(place.resolved, top + "/.Trash") ||
      isSameOrInside(place.resolved, top + "/.Trash-" + std::to_string(trash_->uid)))
    return Refusal::inTrash;
  return std::nullopt;
}

bool RemovalGuard::excludes(const Place &place) const {
  // In time that grows with the depth of the place, not with the number of exclusions.
  for (const std::string *spelling : {&place.written, &place.resolved}) {
    const std::string path = cleaned(*spelling);
    if (holdingExcluded_.count(path))
      return true;
    for (std::string folder = path; !folder.empty(); folder = parentFolder(folder)) {
      if (excluded_.count(folder))
        return true;
      if (folder == "/" || parentFolder(folder) == folder)
        break;
    }
  }
  if (excludedFolders_.empty())
    return false;
  // By identity too, the item and every folder above it: a bind mount shows an excluded folder
  // under a second path that no real path leads back to.
  for (std::string at = place.resolved.empty() ? place.written : place.resolved; !at.empty();
       at = parentFolder(at)) {
    if (const auto identity = identityAt(AT_FDCWD, at);
        identity && excludedFolders_.count({identity->device, identity->inode}))
      return true;
    if (at == "/")
      break;
  }
  return false;
}

namespace {

struct RefusalText {
  const char *reason;
  const char *sentence;
};

// In the order of RemovalGuard::Refusal.
constexpr RefusalText refusalTexts[] = {
    {"this is the home folder", "This is your home folder."},
    {"this folder holds the home folder", "This folder holds your home folder."},
    {"this is a top-level folder of the system", "This is a top-level folder of the system."},
    {"a volume is mounted here", "A volume is mounted here: eject it instead."},
    {"this belongs to the system", "The system manages this space itself."},
    {"this was installed by the package manager",
     "This was installed by the package manager: remove its package instead."},
    {"already in the Trash", "This is already in the Trash."},
    {"holds the Trash itself", "This folder holds the Trash."},
    {"it lies in a folder excluded in Settings", "This lies in a folder excluded in Settings."},
    {"Baylark cannot read all of its settings, so the folders excluded there are not all known",
     "Baylark cannot read all of its settings: nothing is removed until it can."},
};

} // namespace

const char *RemovalGuard::reason(Refusal refusal) {
  return refusalTexts[static_cast<size_t>(refusal)].reason;
}

const char *RemovalGuard::sentence(Refusal refusal) {
  return refusalTexts[static_cast<size_t>(refusal)].sentence;
}

int RemovalGuard::errorCode(Refusal refusal) {
  return refusal == Refusal::inTrash || refusal == Refusal::holdsTrash ? EINVAL : EPERM;
}

} // namespace baylark
