/*
 * Wraps Linux calls for descriptors, folders, file identity and mounts, reporting a failed call as
 * an empty result, false, -1 or an errno. Functions taking an open folder and a name look the name
 * up from that folder; AT_FDCWD turns the name into a plain path. identityOf turns one statx
 * answer into the stamp that FileIdentity::matches later compares. mountRootOf climbs with
 * parentFolder and asks isMountPointAt at each step. The functions at the end only cut text and
 * never touch the disk.
 */
#include "platform/FileSystem.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#ifndef STATX_ATTR_MOUNT_ROOT
#define STATX_ATTR_MOUNT_ROOT 0x00002000
#endif

namespace baylark {

// Forgetting the number makes a second call, or the destructor after it, do nothing; by then the
// system may have given the same number to another file.
void UniqueFd::reset() {
  if (fd >= 0)
    ::close(fd);
  fd = -1;
}

UniqueDir openFolder(const std::string &path) { return UniqueDir(::opendir(path.c_str())); }

bool FileIdentity::matches(const FileIdentity &now, bool statusMayChange) const {
  if (device != now.device || inode != now.inode)
    return false;
  if (!born || !now.born || bornIsChange != now.bornIsChange)
    return true;
  // Two change stamps of 100 and 200 match if statusMayChange is set and differ otherwise; two
  // birth times are compared either way.
  return (bornIsChange && statusMayChange) || *born == *now.born;
}

FileIdentity identityOf(const struct statx &facts) {
  FileIdentity identity{makedev(facts.stx_dev_major, facts.stx_dev_minor), facts.stx_ino};
  // A statx that succeeds may still leave fields out; stx_mask says which were filled in.
  const bool birth = (facts.stx_mask & STATX_BTIME) != 0;
  const struct statx_timestamp &stamp = birth ? facts.stx_btime : facts.stx_ctime;
  const int64_t nanoseconds = int64_t(stamp.tv_sec) * 1'000'000'000 + stamp.tv_nsec;
  // A zero stamp is no stamp: an inode made before the file system kept birth times.
  if ((birth || (facts.stx_mask & STATX_CTIME)) && nanoseconds != 0) {
    identity.born = nanoseconds;
    identity.bornIsChange = !birth;
  }
  return identity;
}

std::optional<FileIdentity> identityAt(int folder, const std::string &name) {
  struct statx facts {};
  // An empty name fails with ENOENT unless AT_EMPTY_PATH lets it stand for the descriptor itself.
  const int flags = AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0);
  if (::statx(folder, name.c_str(), flags, identityMask, &facts) != 0)
    return std::nullopt;
  return identityOf(facts);
}

std::optional<int64_t> birthTimeAt(int folder, const std::string &name) {
  struct statx sx {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BTIME, &sx) != 0 ||
      !(sx.stx_mask & STATX_BTIME))
    return std::nullopt;
  return int64_t(sx.stx_btime.tv_sec) * 1'000'000'000 + sx.stx_btime.tv_nsec;
}

std::optional<int64_t> accessTime(const std::string &path) {
  struct statx sx {};
  if (::statx(AT_FDCWD, path.c_str(), 0, STATX_ATIME, &sx) != 0 || !(sx.stx_mask & STATX_ATIME))
    return std::nullopt;
  return int64_t(sx.stx_atime.tv_sec);
}

bool isMountPointAt(int folder, const std::string &name) {
  struct statx sx {};
  if (::statx(folder, name.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_BASIC_STATS,
              &sx) != 0)
    return false;
  // The mask says whether the kernel reports this bit at all; without the test, an unsupported
  // attribute would read as no mount.
  if (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT)
    return (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT) != 0;
  if (!S_ISDIR(sx.stx_mode))
    return false;
  struct stat holder {};
  // For a path, the holder is reached through its own "..", which leads out of a mounted volume to
  // the folder it sits in.
  const bool read = folder == AT_FDCWD ? ::stat((name + "/..").c_str(), &holder) == 0
                                       : ::fstat(folder, &holder) == 0;
  return read && holder.st_dev != makedev(sx.stx_dev_major, sx.stx_dev_minor);
}

// Needs an absolute path: "/mnt/usb/a" tries itself, "/mnt/usb" and "/mnt" before settling for
// "/", while a relative one would shrink to "" and never get there.
std::string mountRootOf(std::string folder) {
  while (folder != "/") {
    if (isMountPointAt(AT_FDCWD, folder))
      return folder;
    folder = parentFolder(folder);
  }
  return "/";
}

int openForReadingAt(int folder, const std::string &name) {
  const int base = O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  const int fd = ::openat(folder, name.c_str(), base | O_NOATIME);
  // O_NOATIME is refused on files of other users.
  return fd < 0 && errno == EPERM ? ::openat(folder, name.c_str(), base) : fd;
}

std::optional<std::string> pathOfDescriptor(int fd) {
  char buffer[PATH_MAX];
  const std::string link = "/proc/self/fd/" + std::to_string(fd);
  const ssize_t n = ::readlink(link.c_str(), buffer, sizeof buffer);
  // readlink cuts silently at the buffer's size, so a full buffer counts as failure. Pipes and
  // sockets have link texts such as "pipe:[7]", without a leading slash.
  if (n <= 0 || static_cast<size_t>(n) >= sizeof buffer || buffer[0] != '/')
    return std::nullopt;
  return std::string(buffer, static_cast<size_t>(n));
}

std::string descriptorPath(int fd) {
  return "/proc/" + std::to_string(::getpid()) + "/fd/" + std::to_string(fd);
}

int writeAll(int fd, std::string_view data) {
  size_t written = 0;
  while (written < data.size()) {
    const ssize_t n = ::write(fd, data.data() + written, data.size() - written);
    if (n < 0) {
      if (errno == EINTR)
        continue;
      // What was written before the error stays in the file.
      return errno;
    }
    written += static_cast<size_t>(n);
  }
  return 0;
}

namespace {

std::vector<std::string> entryNames(DIR *dir) {
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..")
      names.push_back(name);
  }
  return names;
}

} // namespace

std::optional<std::vector<std::string>> listFolder(const std::string &folder) {
  const UniqueDir dir = openFolder(folder);
  if (!dir)
    return std::nullopt;
  return entryNames(dir.get());
}

std::optional<std::vector<std::string>> listFolder(int folder) {
  // Opening "." anew gives a readable descriptor with its own position, leaving the caller's where
  // it was.
  const int readable = ::openat(folder, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (readable < 0)
    return std::nullopt;
  const UniqueDir dir(::fdopendir(readable));
  // fdopendir owns the descriptor only once it succeeds.
  if (!dir) {
    ::close(readable);
    return std::nullopt;
  }
  return entryNames(dir.get());
}

std::optional<std::string> realPath(const std::string &path) {
  char buffer[PATH_MAX];
  if (!::realpath(path.c_str(), buffer))
    return std::nullopt;
  return std::string(buffer);
}

bool isExecutableFile(const std::string &path) {
  struct stat facts;
  // Folders pass X_OK too when they may be searched, so the type is checked first.
  return ::stat(path.c_str(), &facts) == 0 && S_ISREG(facts.st_mode) &&
         ::access(path.c_str(), X_OK) == 0;
}

bool pathExists(const std::string &path, Unexaminable unexaminable) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0)
    return true;
  // With `present`, a refusal such as EACCES counts as existing; only ENOENT proves absence.
  return unexaminable == Unexaminable::present && errno != ENOENT;
}

std::string parentFolder(const std::string &path) {
  const auto slash = path.find_last_of('/');
  if (slash == std::string::npos)
    return "";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string lastPathComponent(const std::string &path) {
  // Without a slash, npos + 1 wraps to 0 and the whole path is kept.
  return path.substr(path.find_last_of('/') + 1);
}

std::string_view withoutExtension(std::string_view name) {
  const size_t dot = name.rfind('.');
  // The view points into the caller's text. "x." gives "x" here, though pathExtension finds no
  // extension in it.
  return dot == std::string_view::npos || dot == 0 ? name : name.substr(0, dot);
}

std::string pathExtension(const std::string &name) {
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0 || dot + 1 == name.size())
    return {};
  return name.substr(dot + 1);
}

} // namespace baylark
