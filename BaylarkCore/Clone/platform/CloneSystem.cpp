/*
 * Makes the cloning engine's calls to Linux: status, flags, extents, reading, reflinks,
 * deduplication, attributes, and which files are in use. Methods that return a number signal
 * failure by -1 with errno set, those that return an optional by an empty one. Files are compared
 * by FileKey, device and inode, and work that must reach one particular file goes through a held
 * folder or an open descriptor, not through a path looked up again. The object keeps no state
 * between these calls. The default reads try to leave the page cache as they found it, and the
 * KeepingCache ones do not.
 */
#include "platform/CloneSystem.h"
#include "HeldActs.h"

#include "platform/FileSystem.h"
#include "platform/ProcessSource.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <map>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/uio.h>
#include <sys/xattr.h>
#include <unistd.h>

namespace baylark {
namespace {

// XFS's own geometry call, version 1 of its reply; only the feature flags are read.
struct XfsGeometryV1 {
  // The layout has to match the kernel's byte for byte. The fields ahead of `flags` put it in its
  // place: 32 bytes of 4-byte numbers, 32 of 8-byte ones, 16 of uuid and 12 more make its offset
  // 92.
  uint32_t blocksize, rtextsize, agblocks, agcount, logblocks, sectsize, inodesize, imaxpct;
  uint64_t dblocks, rtblocks, rtextents, logstart;
  unsigned char uuid[16];
  uint32_t sunit, swidth;
  int32_t version;
  uint32_t flags, logsectsize, rtsectsize, dirblocksize, logsunit;
};
// _IOR builds the size of the struct into the request number, so another size would make a
// different request.
static_assert(sizeof(XfsGeometryV1) == 112);
constexpr unsigned long xfsGeometryV1 = _IOR('X', 100, XfsGeometryV1);
constexpr uint32_t xfsReflinkFeature = 0x100000;

// A descriptor for ioctls on the path itself, never through a final link, and whose reads leave
// the access time alone where the process may ask for that.
int openForIoctl(const std::string &path) { return openForReadingAt(AT_FDCWD, path); }

// The kernel shares at most this much per call on some file systems; a multiple of every block
// size, so only the last call reaches the end of the file.
constexpr uint64_t dedupeChunk = 16 << 20;
// Destinations of one call: the kernel takes at most a page of them.
constexpr size_t maximumDestinations = 120;

// The key of the file that is really open, wherever its name leads by now; openForSharing depends
// on that.
std::optional<FileKey> keyOfOpen(int fd) {
  struct stat facts {};
  if (::fstat(fd, &facts) != 0)
    return std::nullopt;
  return FileKey{static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

// Follows links, unlike status(): a backing or swap file may be named through one, and the key has
// to be that of the file behind it.
std::optional<FileKey> keyOf(const std::string &path) {
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0)
    return std::nullopt;
  return FileKey{static_cast<int64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino)};
}

// /proc/swaps writes a space in a name as "\040".
std::string unescapeMountText(const std::string &text) {
  std::string out;
  out.reserve(text.size());
  auto octal = [](char c) { return c >= '0' && c <= '7'; };
  for (size_t i = 0; i < text.size(); ++i) {
    // "\040" gives 0 * 64 + 4 * 8 + 0 = 32, a space. A backslash without three octal digits after
    // it is copied as it is, and the length test keeps the look ahead inside the text.
    if (text[i] == '\\' && i + 3 < text.size() && octal(text[i + 1]) && octal(text[i + 2]) &&
        octal(text[i + 3])) {
      out.push_back(static_cast<char>((text[i + 1] - '0') * 64 + (text[i + 2] - '0') * 8 +
                                      (text[i + 3] - '0')));
      // Three here and one from the loop step over the four characters of the escape.
      i += 3;
    } else {
      out.push_back(text[i]);
    }
  }
  return out;
}

// The kernel fills an int for this request, so the value is read into one and then converted;
// `flags` stays untouched on failure.
int flagsOf(int fd, uint32_t &flags) {
  int value = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &value) != 0)
    return -1;
  flags = static_cast<uint32_t>(value);
  return 0;
}

// Adds up the extents that are not marked as shared, 32 to a call. An error, such as a file system
// without FIEMAP, gives an empty result; a file without extents gives zero private bytes and
// sharesAllBlocks false.
std::optional<CloneSystem::Extents> readExtents(int fd) {
  constexpr unsigned batch = 32; // most files have one extent
  // A fiemap ends in an array of unstated length, so the header and room for a whole batch are
  // allocated as one block.
  std::vector<unsigned char> buffer(sizeof(fiemap) + batch * sizeof(fiemap_extent));
  auto *map = reinterpret_cast<fiemap *>(buffer.data());
  CloneSystem::Extents result;
  bool anyExtent = false, allShared = true;
  uint64_t start = 0;
  for (;;) {
    // The ioctl reads and writes the same struct, so the last reply is cleared before the next
    // request is filled in.
    std::fill(buffer.begin(), buffer.end(), 0);
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = FIEMAP_FLAG_SYNC; // delayed allocations have no extents yet
    map->fm_extent_count = batch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
      return std::nullopt;
    if (map->fm_mapped_extents == 0)
      break;
    bool last = false;
    for (unsigned i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent &extent = map->fm_extents[i];
      anyExtent = true;
      if (!(extent.fe_flags & FIEMAP_EXTENT_SHARED)) {
        allShared = false;
        result.privateBytes += extent.fe_length;
      }
      // Where the next batch begins: an extent at 4096 with a length of 8192 makes it 12288.
      start = extent.fe_logical + extent.fe_length;
      last = last || (extent.fe_flags & FIEMAP_EXTENT_LAST);
    }
    // A batch that is not full ends the walk even when no extent carries the LAST mark.
    if (last || map->fm_mapped_extents < batch)
      break;
  }
  // allShared starts out true, so without anyExtent an empty file would count as sharing all its
  // blocks.
  result.sharesAllBlocks = anyExtent && allShared;
  return result;
}

// Serves plain paths (with AT_FDCWD) and names in a held folder alike. A final link is described
// itself and not followed, and `out` is left alone when the call fails.
int statusOf(int folder, const char *name, FileStatus &out) {
  struct statx facts {};
  if (::statx(folder, name, AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
    return -1;
  // statx gives the device in two halves; joined by makedev they equal st_dev, so keys built from
  // this status match those of keyOf and keyOfOpen.
  out.device = static_cast<int64_t>(makedev(facts.stx_dev_major, facts.stx_dev_minor));
  out.inode = facts.stx_ino;
  out.mode = facts.stx_mode;
  out.uid = facts.stx_uid;
  out.gid = facts.stx_gid;
  out.linkCount = facts.stx_nlink;
  out.size = facts.stx_size;
  out.blocks = facts.stx_blocks;
  out.accessed = {facts.stx_atime.tv_sec, facts.stx_atime.tv_nsec};
  out.modified = {facts.stx_mtime.tv_sec, facts.stx_mtime.tv_nsec};
  out.changed = {facts.stx_ctime.tv_sec, facts.stx_ctime.tv_nsec};
  out.born.reset();
  // The mask tells which fields were really filled in; without this test a missing birth time
  // would read as the start of 1970.
  if (facts.stx_mask & STATX_BTIME)
    out.born = FileTime{facts.stx_btime.tv_sec, facts.stx_btime.tv_nsec};
  // The same bits as the inode flags, without an open and an ioctl.
  constexpr uint64_t both = STATX_ATTR_IMMUTABLE | STATX_ATTR_APPEND;
  static_assert(STATX_ATTR_IMMUTABLE == inodeImmutableFlag && STATX_ATTR_APPEND == inodeAppendFlag);
  out.lockFlags.reset();
  // Both bits must be reported as supported. Otherwise lockFlags stays empty, which means unknown
  // and not unlocked.
  if ((facts.stx_attributes_mask & both) == both)
    out.lockFlags = static_cast<uint32_t>(facts.stx_attributes & both);
  return 0;
}

} // namespace

bool FileStatus::isRegular() const { return S_ISREG(mode); }

int CloneSystem::status(const std::string &path, FileStatus &out) {
  return statusOf(AT_FDCWD, path.c_str(), out);
}

// An O_PATH descriptor serves the calls that take a folder and a name without needing read
// permission on the folder. O_DIRECTORY makes the open fail on anything else.
int CloneSystem::openFolder(const std::string &path) {
  return ::open(path.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
}

int CloneSystem::statusAt(int folder, const std::string &name, FileStatus &out) {
  return statusOf(folder, name.c_str(), out);
}

int CloneSystem::accessAt(int folder, const std::string &name, int mode) {
  return ::faccessat(folder, name.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// btrfs can clone by its nature, while XFS can do so when it was made with the reflink feature and
// has to be asked. If that question fails, the volume counts as unable to clone and the call still
// returns 0.
int CloneSystem::statVolume(const std::string &path, CloneVolume &out) {
  struct statfs facts {};
  if (::statfs(path.c_str(), &facts) != 0)
    return -1;
  out.readOnly = (facts.f_flags & ST_RDONLY) != 0;
  out.supportsClones = false;
  out.hasNoDataCowFiles = false;
  if (facts.f_type == BTRFS_SUPER_MAGIC) {
    out.supportsClones = true;
    out.hasNoDataCowFiles = true;
  } else if (facts.f_type == XFS_SUPER_MAGIC) {
    UniqueFd fd(openForIoctl(path));
    XfsGeometryV1 geometry{};
    out.supportsClones = fd.get() >= 0 && ::ioctl(fd.get(), xfsGeometryV1, &geometry) == 0 &&
                         (geometry.flags & xfsReflinkFeature) != 0;
  }
  return 0;
}

int CloneSystem::access(const std::string &path, int mode) {
  return ::faccessat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// Gives -1 both when the file cannot be opened and when its file system has no such flags.
int CloneSystem::getFlags(const std::string &path, uint32_t &flags) {
  UniqueFd fd(openForIoctl(path));
  if (fd.get() < 0)
    return -1;
  return flagsOf(fd.get(), flags);
}

// The request replaces the whole set of flags, so a caller that changes one has to pass the others
// along as they were read.
int CloneSystem::setFlags(const std::string &path, uint32_t flags) {
  UniqueFd fd(openForIoctl(path));
  if (fd.get() < 0)
    return -1;
  int value = static_cast<int>(flags);
  return ::ioctl(fd.get(), FS_IOC_SETFLAGS, &value);
}

std::optional<CloneSystem::Extents> CloneSystem::extents(const std::string &path) {
  UniqueFd fd(openForIoctl(path));
  if (fd.get() < 0)
    return std::nullopt;
  return readExtents(fd.get());
}

std::optional<CloneSystem::Extents> CloneSystem::extentsOfOpen(int fd) { return readExtents(fd); }

int CloneSystem::openForReading(const std::string &path) {
  return openForReadingAt(AT_FDCWD, path);
}

// Works like ::read but goes through pread() for its care of the cache. A descriptor without a
// position, such as a pipe, makes lseek fail and is read directly. The position is fetched and set
// in separate calls, so two threads must not read one descriptor this way at once.
ssize_t CloneSystem::read(int fd, void *buffer, size_t bytes) {
  const off_t offset = ::lseek(fd, 0, SEEK_CUR);
  if (offset < 0)
    return ::read(fd, buffer, bytes);
  const ssize_t got = pread(fd, buffer, bytes, offset);
  if (got > 0)
    ::lseek(fd, offset + got, SEEK_SET);
  return got;
}

ssize_t CloneSystem::pread(int fd, void *buffer, size_t bytes, off_t offset) {
  // Pages already cached stay cached; pages this read brings in are dropped again, so that a
  // search does not push the user's working set out of memory.
  iovec vector{buffer, bytes};
  // RWF_NOWAIT returns what memory already holds. EAGAIN means that nothing was there, the other
  // two that this kind of read is not available; the whole range then comes from the ordinary read
  // below.
  ssize_t cached = ::preadv2(fd, &vector, 1, offset, RWF_NOWAIT);
  if (cached < 0 && errno != EAGAIN && errno != EOPNOTSUPP && errno != EINVAL)
    return cached;
  cached = std::max<ssize_t>(cached, 0);
  if (static_cast<size_t>(cached) == bytes)
    return cached;
  // A cache-only read stops short where the cached pages end; the rest comes from the disk, so
  // that callers see a short read only at the end of the file.
  const off_t rest = offset + cached;
  // With 65536 bytes asked for at offset 0 and the first 16384 cached, this reads 49152 bytes at
  // 16384, and that range alone is dropped afterwards.
  const ssize_t got = ::pread(fd, static_cast<char *>(buffer) + cached, bytes - cached, rest);
  // The cached part is given up as well: returning it would make the error look like a short read
  // at the end of the file.
  if (got < 0)
    return got;
  // The test also matters for the advice itself, where a length of 0 means up to the end of the
  // file and would drop cached pages that were there before.
  if (got > 0)
    ::posix_fadvise(fd, rest, got, POSIX_FADV_DONTNEED);
  return cached + got;
}

void CloneSystem::closeAfterReading(int fd) { ::close(fd); }

ssize_t CloneSystem::readKeepingCache(int fd, void *buffer, size_t bytes) {
  return ::read(fd, buffer, bytes);
}

ssize_t CloneSystem::preadKeepingCache(int fd, void *buffer, size_t bytes, off_t offset) {
  return ::pread(fd, buffer, bytes, offset);
}

// A length of 0 covers the whole file. This is best effort: a file that cannot be opened is passed
// over, and pages not yet written to disk stay.
void CloneSystem::dropCache(const std::string &path) {
  UniqueFd fd(openForReadingAt(AT_FDCWD, path));
  if (fd.get() >= 0)
    ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
}

// Makes an empty file in the held folder and lets it share all of the source's extents. If the
// sharing fails the empty file is taken away again, and errno tells why FICLONE failed.
int CloneSystem::cloneFile(const std::string &source, int folder, const std::string &name) {
  UniqueFd from(::open(source.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY));
  if (from.get() < 0)
    return -1;
  // Mode 0600 keeps the contents from other users until the duplicate's own mode is applied.
  auto made = held::createFile(folder, name, 0600);
  if (!made) {
    errno = made.error().error;
    return -1;
  }
  const UniqueFd to = std::move(made).value();
  if (::ioctl(to.get(), FICLONE, from.get()) == 0)
    return 0;
  // Saved before the clean-up, whose calls may overwrite errno. The identity comes from the open
  // descriptor, so the removal asks for the file made here.
  const int error = errno;
  if (const auto cloned = identityAt(to.get(), ""))
    held::removeFile(folder, name, *cloned);
  errno = error;
  return -1;
}

// errno is set on success too, to 0, and the return value follows from it.
int CloneSystem::exchange(int folder, const std::string &first, const std::string &second) {
  errno = errnoOf(held::exchange(folder, first, second));
  return errno ? -1 : 0;
}

int CloneSystem::removeFile(int folder, const std::string &name, const FileIdentity &expected) {
  errno = errnoOf(held::removeFile(folder, name, expected));
  return errno ? -1 : 0;
}

// The key is checked on the open descriptor, so a name that was moved between the caller's check
// and this open is noticed. If fstat fails the empty key equals no other and the file is refused
// as well. ESTALE is set after the close, which could change errno. The caller owns the descriptor
// returned.
int CloneSystem::openForSharing(const std::string &path, const FileKey &key) {
  const int fd = openForIoctl(path);
  if (fd >= 0 && keyOfOpen(fd) != key) {
    ::close(fd);
    errno = ESTALE;
    return -1;
  }
  return fd;
}

int CloneSystem::flagsOfOpen(int fd, uint32_t &flags) { return flagsOf(fd, flags); }

// Each destination moves at its own pace until it reaches `length`, differs or fails; its
// `deduped` is both the count so far and the offset it goes on from. Ranges shared before a
// difference was met stay shared, as their bytes were found equal. Answers keep the order of
// `destinations`.
std::vector<CloneSystem::DedupeAnswer>
CloneSystem::dedupe(int source, const std::vector<int> &destinations, uint64_t length) {
  std::vector<DedupeAnswer> answers(destinations.size());
  // Read ahead now: the kernel compares page by page, each read from the disk on its own.
  ::posix_fadvise(source, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  for (const int fd : destinations)
    ::posix_fadvise(fd, 0, static_cast<off_t>(length), POSIX_FADV_WILLNEED);
  // Each destination with the offset it has reached.
  std::map<size_t, uint64_t> active;
  for (size_t i = 0; i < destinations.size(); ++i)
    active.emplace(i, 0);
  // The header takes 24 bytes and each of the 120 entries 32, together 3864, which fits a page of
  // 4096.
  std::vector<unsigned char> buffer(sizeof(file_dedupe_range) +
                                    maximumDestinations * sizeof(file_dedupe_range_info));
  auto *range = reinterpret_cast<file_dedupe_range *>(buffer.data());
  while (!active.empty()) {
    // The destinations at the lowest offset go together (all of them, unless one was cut short).
    uint64_t offset = UINT64_MAX;
    // If one destination took 4 MiB of the first 16 and another all of it, the next call serves
    // the first alone from 4 MiB, and the one after that serves the second from 16 MiB.
    for (const auto &[i, reached] : active)
      offset = std::min(offset, reached);
    std::vector<size_t> batch;
    for (const auto &[i, reached] : active)
      if (reached == offset && batch.size() < maximumDestinations)
        batch.push_back(i);
    std::fill(buffer.begin(), buffer.end(), 0);
    range->src_offset = offset;
    // Finished destinations leave `active`, so the offset does not pass `length` and the
    // subtraction cannot wrap. A file of 40 MiB goes in calls of 16, 16 and 8 MiB.
    range->src_length = std::min<uint64_t>(length - offset, dedupeChunk);
    range->dest_count = static_cast<uint16_t>(batch.size());
    for (size_t k = 0; k < batch.size(); ++k) {
      range->info[k].dest_fd = destinations[batch[k]];
      range->info[k].dest_offset = offset;
    }
    const bool called = ::ioctl(source, FIDEDUPERANGE, range) == 0;
    const int callError = errno;
    for (size_t k = 0; k < batch.size(); ++k) {
      const size_t i = batch[k];
      const file_dedupe_range_info &info = range->info[k];
      DedupeAnswer &answer = answers[i];
      // A failed call says nothing about single destinations, so its error ends the whole batch. A
      // call that worked carries a status for each of them, where a negative number is an error
      // with its sign turned.
      if (!called)
        answer.error = callError;
      else if (info.status == FILE_DEDUPE_RANGE_DIFFERS)
        answer.differs = true;
      else if (info.status < 0)
        answer.error = -info.status;
      else if (info.bytes_deduped == 0)
        answer.error = EIO; // no progress: never loop
      else
        answer.deduped += info.bytes_deduped;
      // The loop runs over `batch`, so erasing from `active` here disturbs no iterator.
      if (answer.error || answer.differs || answer.deduped >= length)
        active.erase(i);
      else
        active[i] = answer.deduped;
    }
  }
  // Their pages were read for the comparison: they go now it is done.
  ::posix_fadvise(source, 0, static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  for (const int fd : destinations)
    ::posix_fadvise(fd, 0, static_cast<off_t>(length), POSIX_FADV_DONTNEED);
  return answers;
}

ssize_t CloneSystem::listXattrs(const std::string &path, char *buffer, size_t size) {
  return ::llistxattr(path.c_str(), buffer, size);
}

ssize_t CloneSystem::getXattr(const std::string &path, const std::string &name, void *buffer,
                              size_t size) {
  return ::lgetxattr(path.c_str(), name.c_str(), buffer, size);
}

// Flags of 0 let the call create the attribute or replace one that is there.
int CloneSystem::setXattr(const std::string &path, const std::string &name, const void *value,
                          size_t size) {
  return ::lsetxattr(path.c_str(), name.c_str(), value, size, 0);
}

int CloneSystem::removeXattr(const std::string &path, const std::string &name) {
  return ::lremovexattr(path.c_str(), name.c_str());
}

// Linux may clear the set-user-ID and set-group-ID bits when the owner changes, so whoever sets
// both applies the owner first and the mode after it.
int CloneSystem::changeOwner(const std::string &path, uint32_t uid, uint32_t gid) {
  return ::lchown(path.c_str(), uid, gid);
}

int CloneSystem::changeMode(const std::string &path, uint32_t mode) {
  return ::fchmodat(AT_FDCWD, path.c_str(), mode, AT_SYMLINK_NOFOLLOW);
}

// Sets access and modification time to the nanosecond. The change time cannot be chosen and moves
// to the present, so a clone does not carry the duplicate's.
int CloneSystem::setTimes(const std::string &path, const FileTime &accessed,
                          const FileTime &modified) {
  const timespec times[2] = {{accessed.seconds, accessed.nanoseconds},
                             {modified.seconds, modified.nanoseconds}};
  return ::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW);
}

bool CloneSystem::isOpenElsewhere(const FileKey &key) { return !openElsewhere({key}).empty(); }

// An empty set is answered at once, without a look at the processes.
std::set<FileKey> CloneSystem::openElsewhere(const std::set<FileKey> &keys) {
  if (keys.empty())
    return {};
  return heldElsewhere(LinuxProcessSource(), &keys);
}

// Collects files the kernel itself uses, behind loop devices or as swap, which need not show up as
// open in any process. The result is empty as a whole when /sys/block cannot be listed; a single
// entry that leads to no file is passed over.
std::optional<std::set<FileKey>> CloneSystem::attachedImages() {
  const auto devices = listFolder("/sys/block");
  if (!devices)
    return std::nullopt;
  std::set<FileKey> keys;
  for (const auto &device : *devices) {
    if (device.rfind("loop", 0) != 0)
      continue;
    // The entry exists while a file is attached, so a loop device that gives no line here is a
    // free one.
    std::ifstream in("/sys/block/" + device + "/loop/backing_file");
    std::string path;
    if (!std::getline(in, path) || path.empty())
      continue;
    // The kernel marks a backing file that was unlinked meanwhile.
    static const std::string deleted = " (deleted)";
    if (path.size() > deleted.size() && path.ends_with(deleted))
      path.resize(path.size() - deleted.size());
    if (auto key = keyOf(path))
      keys.insert(*key);
  }
  std::ifstream swaps("/proc/swaps");
  std::string line;
  std::getline(swaps, line); // header
  while (std::getline(swaps, line)) {
    // The name ends at the first blank. Blanks inside it are escaped, so the cut comes first and
    // the unescaping after it.
    const auto end = line.find_first_of(" \t");
    if (end == std::string::npos)
      continue;
    if (auto key = keyOf(unescapeMountText(line.substr(0, end))))
      keys.insert(*key);
  }
  return keys;
}

// Opened for reading because syncfs does not accept an O_PATH descriptor such as openFolder gives.
std::optional<uint64_t> CloneSystem::freeBytes(const std::string &folder) {
  UniqueFd fd(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (fd.get() < 0)
    return std::nullopt;
  // btrfs and XFS release the blocks of an unlinked file only when the transaction commits.
  ::syncfs(fd.get());
  struct statvfs facts {};
  if (::fstatvfs(fd.get(), &facts) != 0)
    return std::nullopt;
  // f_bavail counts what ordinary users may still take, in units of f_frsize: 1000 units of 4096
  // give 4096000 bytes. The cast makes the product 64 bits wide.
  return static_cast<uint64_t>(facts.f_bavail) * facts.f_frsize;
}

CloneSystem &liveCloneSystem() {
  // Made at the first call, which the language keeps to one thread, and shared by all callers
  // until the program ends.
  static CloneSystem system;
  return system;
}

} // namespace baylark
