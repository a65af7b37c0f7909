#include "platform/TrashMover.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace baylark {

namespace {

TrashResult failure(const std::string &path, int error, const std::string &reason = {}) {
  std::string why = reason.empty() ? std::strerror(error) : reason;
  return {path, error, path + ": " + why, std::move(why), {}, 0};
}

TrashResult success(const std::string &path) { return {path, 0, {}, {}, {}, 0}; }

std::string join(const std::string &folder, const std::string &name) {
  return folder == "/" ? "/" + name : folder + "/" + name;
}

bool isInside(const std::string &path, const std::string &folder) {
  if (folder.empty())
    return false;
  if (path == folder)
    return true;
  const std::string prefix = folder == "/" ? "/" : folder + "/";
  return path.compare(0, prefix.size(), prefix) == 0;
}

// The device of the path, or of its nearest existing ancestor.
dev_t deviceOf(std::string path) {
  struct stat st {};
  while (::stat(path.c_str(), &st) != 0) {
    if (path == "/" || path.empty())
      return 0;
    path = parentFolder(path);
  }
  return st.st_dev;
}

// The mount point holding a real folder path; a change of device stands in where the kernel
// does not report mount roots.
std::string mountRootOf(std::string folder) {
  while (folder != "/") {
    struct statx sx {};
    if (::statx(AT_FDCWD, folder.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS, &sx) != 0)
      return folder;
    if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) {
      if (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT)
        return folder;
    } else {
      struct stat mine {
      }, parent{};
      if (::lstat(folder.c_str(), &mine) == 0 &&
          ::lstat(parentFolder(folder).c_str(), &parent) == 0 && mine.st_dev != parent.st_dev)
        return folder;
    }
    folder = parentFolder(folder);
  }
  return "/";
}

// A trash folder we may use: a real folder (never a link) owned by us, created when missing.
int ensurePrivateFolder(const std::string &path, uid_t uid) {
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST)
    return errno;
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return errno;
  if (!S_ISDIR(st.st_mode) || st.st_uid != uid)
    return EPERM;
  return 0;
}

int ensureTrashLayout(const std::string &trash, uid_t uid) {
  for (const std::string &folder : {trash, trash + "/files", trash + "/info"})
    if (int error = ensurePrivateFolder(folder, uid))
      return error;
  return 0;
}

std::string localDeletionDate() {
  const time_t now = ::time(nullptr);
  struct tm local {};
  localtime_r(&now, &local);
  char buffer[32];
  std::strftime(buffer, sizeof buffer, "%Y-%m-%dT%H:%M:%S", &local);
  return buffer;
}

int writeAll(int fd, const std::string &text) {
  size_t written = 0;
  while (written < text.size()) {
    const ssize_t n = ::write(fd, text.data() + written, text.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    written += static_cast<size_t>(n);
  }
  return ::fsync(fd) == 0 ? 0 : errno;
}

// Moves without ever replacing the destination; file systems without RENAME_NOREPLACE get a
// check just before a plain rename.
int renameNoReplace(const std::string &from, const std::string &to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return 0;
  if (errno != EINVAL && errno != ENOSYS)
    return errno;
  struct stat st {};
  if (::lstat(to.c_str(), &st) == 0)
    return EEXIST;
  return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
}

} // namespace

FreedesktopTrash::FreedesktopTrash(std::string homeTrash, uid_t uid)
    : homeTrash_(std::move(homeTrash)), uid_(uid) {}

FreedesktopTrash::FreedesktopTrash()
    : FreedesktopTrash(paths::xdgDataHome() + "/Trash", ::getuid()) {}

std::string FreedesktopTrash::encodeInfoPath(const std::string &path) {
  static const char hex[] = "0123456789ABCDEF";
  std::string out;
  for (const unsigned char c : path) {
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
        std::strchr("-._~/", c) != nullptr) {
      out += static_cast<char>(c);
    } else {
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

TrashResult FreedesktopTrash::trashFolderFor(const std::string &realPath, dev_t device,
                                             bool volumeOnly, std::string *topdir) {
  topdir->clear();
  if (!volumeOnly && deviceOf(homeTrash_) == device) {
    if (int error = paths::makeFolders(parentFolder(homeTrash_)) ? 0 : errno)
      return failure(homeTrash_, error);
    if (int error = ensureTrashLayout(homeTrash_, uid_))
      return failure(homeTrash_, error);
    return success(homeTrash_);
  }
  *topdir = mountRootOf(parentFolder(realPath));
  const std::string shared = join(*topdir, ".Trash");
  struct stat st {};
  // A shared .Trash is trusted only as a real sticky folder; a link could send items anywhere.
  if (::lstat(shared.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && (st.st_mode & S_ISVTX)) {
    const std::string mine = shared + "/" + std::to_string(uid_);
    if (ensureTrashLayout(mine, uid_) == 0)
      return success(mine);
  }
  const std::string own = join(*topdir, ".Trash-" + std::to_string(uid_));
  if (int error = ensureTrashLayout(own, uid_))
    return failure(realPath, error,
                   std::string("no usable Trash on its volume (") + std::strerror(error) + ")");
  return success(own);
}

TrashResult FreedesktopTrash::moveToTrash(const std::string &givenPath) {
  if (givenPath.empty() || givenPath[0] != '/')
    return failure(givenPath, EINVAL, "not an absolute path");
  std::string path = givenPath;
  while (path.size() > 1 && path.back() == '/')
    path.pop_back();
  const std::string name = path.substr(path.find_last_of('/') + 1);
  if (name.empty() || name == "." || name == "..")
    return failure(givenPath, EINVAL, "cannot move this folder to the Trash");

  struct stat item {};
  if (::lstat(path.c_str(), &item) != 0)
    return failure(givenPath, errno);
  const auto realParent = realPath(parentFolder(path));
  if (!realParent)
    return failure(givenPath, errno);
  const std::string realItem = join(*realParent, name);

  const auto realHomeTrash = realPath(homeTrash_);
  if (realHomeTrash && isInside(realItem, *realHomeTrash))
    return failure(givenPath, EINVAL, "already in the Trash");
  if (realHomeTrash && isInside(*realHomeTrash, realItem))
    return failure(givenPath, EINVAL, "holds the Trash itself");

  Attempt moved = moveInto(givenPath, realItem, item.st_dev, false);
  // On the home trash's device but another mount (a bind mount, say): the volume's own trash
  // takes the item without a copy.
  if (moved.crossedMount)
    moved = moveInto(givenPath, realItem, item.st_dev, true);
  if (moved.result.error == EXDEV)
    return failure(givenPath, EXDEV, "cannot be moved to the Trash without copying it");
  return moved.result;
}

FreedesktopTrash::Attempt FreedesktopTrash::moveInto(const std::string &givenPath,
                                                     const std::string &realItem, dev_t device,
                                                     bool volumeOnly) {
  std::string topdir;
  const TrashResult folder = trashFolderFor(realItem, device, volumeOnly, &topdir);
  if (!folder.ok())
    return {failure(givenPath, folder.error, folder.reason)};
  const std::string &trash = folder.path;
  if (!topdir.empty() && (isInside(realItem, join(topdir, ".Trash")) || isInside(realItem, trash) ||
                          isInside(realItem, join(topdir, ".Trash-" + std::to_string(uid_)))))
    return {failure(givenPath, EINVAL, "already in the Trash")};

  // Volume trashes store the path relative to their top folder, so the volume can move.
  std::string recorded = realItem;
  if (!topdir.empty())
    recorded = topdir == "/" ? realItem.substr(1) : realItem.substr(topdir.size() + 1);
  const std::string info = "[Trash Info]\nPath=" + encodeInfoPath(recorded) +
                           "\nDeletionDate=" + localDeletionDate() + "\n";
  const std::string name = realItem.substr(realItem.find_last_of('/') + 1);

  for (int n = 1; n < 100000; ++n) {
    const std::string candidate = n == 1 ? name : name + "." + std::to_string(n);
    const std::string infoPath = trash + "/info/" + candidate + ".trashinfo";
    const std::string target = trash + "/files/" + candidate;
    // The info file is reserved first, so two movers never pick the same name.
    UniqueFd reserved(::open(infoPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600));
    if (reserved.fd < 0) {
      if (errno == EEXIST)
        continue;
      return {failure(givenPath, errno)};
    }
    struct stat st {};
    if (::lstat(target.c_str(), &st) == 0) {
      ::unlink(infoPath.c_str());
      continue;
    }
    if (int error = writeAll(reserved.fd, info)) {
      ::unlink(infoPath.c_str());
      return {failure(givenPath, error)};
    }
    const int error = renameNoReplace(realItem, target);
    if (error == 0)
      return {success(target)};
    ::unlink(infoPath.c_str());
    if (error == EEXIST)
      continue;
    return {failure(givenPath, error), error == EXDEV && !volumeOnly};
  }
  return {failure(givenPath, EEXIST, "no free name in the Trash")};
}

TrashResult FreedesktopTrash::restore(const std::string &trashedPath,
                                      const std::string &destination) {
  if (int error = renameNoReplace(trashedPath, destination))
    return failure(error == EEXIST ? destination : trashedPath, error);
  // The info file goes only once the item is back; a failed restore keeps the record.
  const std::string files = parentFolder(trashedPath);
  if (files.size() > 6 && files.compare(files.size() - 6, 6, "/files") == 0) {
    const std::string name = trashedPath.substr(files.size() + 1);
    const std::string infoPath = parentFolder(files) + "/info/" + name + ".trashinfo";
    // Only a real Trash record goes; a look-alike folder of the user's keeps its files.
    struct stat st {};
    const auto record = ::lstat(infoPath.c_str(), &st) == 0 && S_ISREG(st.st_mode)
                            ? readWholeFile(infoPath)
                            : std::nullopt;
    if (record && record->rfind("[Trash Info]", 0) == 0 && ::unlink(infoPath.c_str()) != 0) {
      TrashResult restored = success(destination);
      restored.leftoverInfoFile = infoPath;
      restored.leftoverError = errno;
      return restored;
    }
  }
  return success(destination);
}

} // namespace baylark
