/*
 * Describes files to the compression engine and carries out its changes through Linux and btrfs
 * calls. FileState::readAt starts from statx facts, then opens a regular, non-empty file and
 * refines them with extentFacts, the inode flags, compressionProperty and, for encoded files,
 * onDiskBytes. The functions that take a descriptor work on one the caller has opened and leave it
 * open. Queries report failure as nothing, zero or false, while the calls that change a file
 * return 0 or the errno value, so errno has to be read before another call can replace it.
 */
#include "platform/FileCompression.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <linux/btrfs.h>
#include <linux/btrfs_tree.h>
#include <linux/fiemap.h>
#include <linux/fs.h>
#include <linux/magic.h>
#include <set>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <sys/xattr.h>
#include <unistd.h>
#include <vector>

namespace baylark::TransparentCompression {

namespace {

// Extents listed per FIEMAP call. A file with 150 extents takes three rounds: 64, 64 and 22.
constexpr size_t fiemapBatch = 64;
constexpr uint32_t zstdCompressType = 3; // BTRFS_COMPRESS_ZSTD
constexpr size_t searchBufferSize = 64 * 1024;
// Offsets inside struct btrfs_file_extent_item (packed, little-endian).
constexpr size_t extentCompressionOffset = 16;
constexpr size_t extentTypeOffset = 20;
constexpr size_t extentInlineDataOffset = 21;
// Byte 21 starts either the inline data or, in a regular item, four 8-byte fields at 21, 29, 37
// and 45, which is why a regular item ends at 45 + 8 = 53.
constexpr size_t extentDiskBytenrOffset = 21;
constexpr size_t extentDiskNumBytesOffset = 29;
constexpr size_t extentNumBytesOffset = 45;
constexpr size_t extentRegularItemSize = 53;

// Builds the value from the highest byte down, so neither the host's byte order nor the pointer's
// alignment matters. Bytes 00 10 followed by six zeros give 0x1000, or 4096.
uint64_t readLittle64(const uint8_t *bytes) {
  uint64_t value = 0;
  for (int i = 7; i >= 0; --i)
    value = (value << 8) | bytes[i];
  return value;
}

FileState::TS stamp(const statx_timestamp &t) { return {t.tv_sec, t.tv_nsec}; }

} // namespace

bool FileState::isRegular() const { return (mode & S_IFMT) == S_IFREG; }

std::optional<FileState> FileState::read(const std::string &path) { return readAt(AT_FDCWD, path); }

// Only a failed statx gives nothing. Every later failure returns what is known so far, so a
// missing compressedFlag can also mean that the extents could not be read.
std::optional<FileState> FileState::readAt(int folderFd, const std::string &name, bool *mountRoot,
                                           bool flushFirst) {
  struct statx sx {};
  if (::statx(folderFd, name.c_str(), AT_SYMLINK_NOFOLLOW, STATX_BASIC_STATS | STATX_BTIME, &sx) !=
      0)
    return std::nullopt;
  // The attribute bit means something only when the mask says it is supported; otherwise the
  // answer is false. After a failed statx the caller's variable is left untouched.
  if (mountRoot)
    *mountRoot = (sx.stx_attributes_mask & STATX_ATTR_MOUNT_ROOT) &&
                 (sx.stx_attributes & STATX_ATTR_MOUNT_ROOT);
  FileState state;
  state.device = static_cast<int64_t>(makedev(sx.stx_dev_major, sx.stx_dev_minor));
  state.inode = sx.stx_ino;
  state.size = static_cast<int64_t>(sx.stx_size);
  state.blocks = static_cast<int64_t>(sx.stx_blocks);
  state.mode = sx.stx_mode;
  state.uid = sx.stx_uid;
  state.gid = sx.stx_gid;
  state.links = sx.stx_nlink;
  state.mtime = stamp(sx.stx_mtime);
  state.atime = stamp(sx.stx_atime);
  state.ctime = stamp(sx.stx_ctime);
  // Not every file system records a birth time; without one btime stays zero.
  if (sx.stx_mask & STATX_BTIME)
    state.btime = stamp(sx.stx_btime);
  if (sx.stx_attributes & STATX_ATTR_IMMUTABLE)
    state.flags |= lockedImmutableFlag;
  if (sx.stx_attributes & STATX_ATTR_APPEND)
    state.flags |= lockedAppendFlag;
  // Folders, links, special files and empty files end here without being opened, since they have
  // no data extents to look at.
  if (!state.isRegular() || state.size == 0)
    return state;

  UniqueFd fd(openForReadingAt(folderFd, name));
  struct stat opened {};
  // A file that cannot be opened keeps its stat facts; one replaced meanwhile is not described.
  if (fd.get() < 0 || ::fstat(fd.get(), &opened) != 0 || opened.st_ino != state.inode)
    return state;
  // Comes before the size measurement below, so that a requested flush has already written the
  // data that the tree search counts.
  const auto extents = extentFacts(fd.get(), state.size, flushFirst);
  int inodeFlags = 0;
  if (::ioctl(fd.get(), FS_IOC_GETFLAGS, &inodeFlags) == 0) {
    if (inodeFlags & FS_NOCOW_FL)
      state.flags |= noDataCowFlag;
    if (inodeFlags & FS_NOCOMP_FL)
      state.flags |= noCompressFlag;
  }
  // The property says it where the flag is not kept.
  if (const auto property = compressionProperty(fd.get());
      property && (*property == "no" || *property == "none"))
    state.flags |= noCompressFlag;
  // Without encoded extents, or when they cannot be listed, the block count from statx stands.
  if (!extents || !extents->encoded)
    return state;
  state.flags |= compressedFlag;
  // Rounds up to whole 512-byte units: 4097 bytes become 9 units, which allocatedBytes reports as
  // 4608. When the tree cannot be searched, the statx count stays.
  if (const auto bytes = onDiskBytes(fd.get()))
    state.blocks = (*bytes + 511) / 512;
  return state;
}

// The change time also catches edits whose modification time was set back. Access time is left
// out, so merely reading a file does not make it look different. Compressing a file does, because
// compressedFlag is part of the flags.
bool FileState::isSame(const FileState &a, const FileState &b) {
  return a.device == b.device && a.inode == b.inode && a.size == b.size && a.mtime == b.mtime &&
         a.ctime == b.ctime && a.flags == b.flags && a.links == b.links;
}

// Walks the extents in file order, one batch at a time, and gathers the three facts over the whole
// file. A failure in a later round discards the facts found before it.
std::optional<ExtentFacts> extentFacts(int fd, int64_t size, bool flushFirst) {
  std::vector<uint8_t> buffer(sizeof(fiemap) + fiemapBatch * sizeof(fiemap_extent));
  auto *map = reinterpret_cast<fiemap *>(buffer.data());
  ExtentFacts facts;
  uint64_t start = 0;
  uint64_t covered = 0; // end of the last extent seen
  for (;;) {
    // The kernel writes its answer into the same structure that holds the request, so it is
    // cleared and filled again each round.
    std::memset(buffer.data(), 0, buffer.size());
    map->fm_start = start;
    map->fm_length = FIEMAP_MAX_OFFSET - start;
    map->fm_flags = flushFirst ? FIEMAP_FLAG_SYNC : 0;
    map->fm_extent_count = fiemapBatch;
    if (::ioctl(fd, FS_IOC_FIEMAP, map) != 0)
      return std::nullopt;
    if (map->fm_mapped_extents == 0)
      break;
    bool last = false;
    for (uint32_t i = 0; i < map->fm_mapped_extents; ++i) {
      const fiemap_extent &e = map->fm_extents[i];
      if (e.fe_flags & FIEMAP_EXTENT_ENCODED)
        facts.encoded = true;
      if (e.fe_flags & FIEMAP_EXTENT_SHARED)
        facts.shared = true;
      // A gap before an extent is a hole: after one that ends at 4096, an extent starting at 8192
      // leaves 4096 bytes uncovered.
      if (e.fe_logical > covered)
        facts.holes = true;
      covered = std::max<uint64_t>(covered, e.fe_logical + e.fe_length);
      if (e.fe_flags & FIEMAP_EXTENT_LAST)
        last = true;
    }
    const fiemap_extent &tail = map->fm_extents[map->fm_mapped_extents - 1];
    start = tail.fe_logical + tail.fe_length;
    // A batch that is not full has reached the end. A full one without the last-extent flag needs
    // another round, which may come back empty.
    if (last || map->fm_mapped_extents < fiemapBatch)
      break;
    // The first round asked for the range from 0 to the end, so its flush is enough for the later
    // rounds.
    flushFirst = false;
  }
  // Catches a hole at the end, as when extents cover 8192 bytes of a 10000-byte file, and a file
  // with no extents at all.
  if (covered < static_cast<uint64_t>(size))
    facts.holes = true;
  return facts;
}

std::optional<int64_t> onDiskBytes(int fd) {
  struct stat st {};
  if (::fstat(fd, &st) != 0)
    return std::nullopt;
  // Made of 64-bit words so that the structure laid over it is aligned. The extra word makes up
  // for the division rounding down.
  std::vector<uint64_t> storage((sizeof(btrfs_ioctl_search_args_v2) + searchBufferSize) / 8 + 1);
  auto *args = reinterpret_cast<btrfs_ioctl_search_args_v2 *>(storage.data());
  int64_t total = 0;
  std::set<uint64_t> compressedExtents; // a compressed extent counts once per file
  uint64_t nextOffset = 0;
  for (;;) {
    std::memset(&args->key, 0, sizeof(args->key));
    args->key.tree_id = 0; // the subvolume holding the file
    // Equal minimum and maximum pin the search to this inode, and the next line to its extent
    // items; only the offset moves between rounds.
    args->key.min_objectid = args->key.max_objectid = st.st_ino;
    args->key.min_type = args->key.max_type = BTRFS_EXTENT_DATA_KEY;
    args->key.min_offset = nextOffset;
    args->key.max_offset = UINT64_MAX;
    args->key.max_transid = UINT64_MAX;
    // A limit on the way in and the number found on the way out, so it must be set again before
    // each call.
    args->key.nr_items = 4096;
    args->buf_size = searchBufferSize;
    if (::ioctl(fd, BTRFS_IOC_TREE_SEARCH_V2, args) != 0)
      return std::nullopt;
    if (args->key.nr_items == 0)
      break;
    size_t position = 0;
    uint64_t lastOffset = 0;
    for (uint32_t i = 0; i < args->key.nr_items; ++i) {
      // Copied out because items of varying length put the following headers at unaligned
      // positions.
      btrfs_ioctl_search_header header;
      std::memcpy(&header, args->buf + position, sizeof(header));
      const uint8_t *item = args->buf + position + sizeof(header);
      position += sizeof(header) + header.len;
      lastOffset = header.offset;
      if (header.type != BTRFS_EXTENT_DATA_KEY || header.len < extentInlineDataOffset)
        continue;
      const uint8_t type = item[extentTypeOffset];
      // An inline item holds the data itself after its 21-byte head: a length of 121 means 100
      // stored bytes.
      if (type == BTRFS_FILE_EXTENT_INLINE) {
        total += header.len - extentInlineDataOffset;
        continue;
      }
      if (header.len < extentRegularItemSize)
        continue;
      const uint64_t diskStart = readLittle64(item + extentDiskBytenrOffset);
      if (diskStart == 0)
        continue; // a hole
      // Overwriting the middle of a compressed extent can leave two items pointing at the same
      // disk extent. If it takes 40 KiB on disk, the set keeps the total at 40 KiB instead of 80.
      if (item[extentCompressionOffset] != 0) {
        if (compressedExtents.insert(diskStart).second)
          total += static_cast<int64_t>(readLittle64(item + extentDiskNumBytesOffset));
      } else {
        total += static_cast<int64_t>(readLittle64(item + extentNumBytesOffset));
      }
    }
    // Adding one to the highest offset would wrap to 0 and start the search over.
    if (lastOffset == UINT64_MAX)
      break;
    nextOffset = lastOffset + 1;
  }
  return total;
}

bool canMeasureCompressedSizes() {
  // The extent-tree search needs CAP_SYS_ADMIN in the effective set (bit 21 of CapEff).
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line))
    if (line.rfind("CapEff:", 0) == 0)
      return (std::stoull(line.substr(7), nullptr, 16) >> 21) & 1;
  return false;
}

bool isCompressionVolume(const std::string &path) {
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0)
    return false;
  return static_cast<unsigned long>(fs.f_type) == BTRFS_SUPER_MAGIC && !(fs.f_flags & ST_RDONLY) &&
         !isInReadOnlySubvolume(AT_FDCWD, path);
}

// Other failures, such as a missing entry or denied permission, give false. The order matters:
// errno is meaningful only once the call has failed.
bool isInReadOnlySubvolume(int folderFd, const std::string &name) {
  // btrfs answers a write check on a read-only subvolume with EROFS, even for root.
  return ::faccessat(folderFd, name.c_str(), W_OK, AT_EACCESS | AT_SYMLINK_NOFOLLOW) != 0 &&
         errno == EROFS;
}

int64_t availableBytesAt(const std::string &path) {
  struct statvfs fs {};
  if (::statvfs(path.c_str(), &fs) != 0)
    return 0;
  return static_cast<int64_t>(fs.f_bavail) * static_cast<int64_t>(fs.f_frsize);
}

// Reads the flags first so that the file's other flags survive, and clears the opposite flag
// because the two contradict each other.
int setCompressionIntent(int fd, bool compress) {
  int flags = 0;
  if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) != 0)
    return errno;
  if (compress)
    flags = (flags | FS_COMPR_FL) & ~FS_NOCOMP_FL;
  else
    flags = (flags | FS_NOCOMP_FL) & ~FS_COMPR_FL;
  return ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0 ? 0 : errno;
}

namespace {
constexpr const char *propertyName = "btrfs.compression";
constexpr size_t propertyLimit = 64;
} // namespace

// The stored value has no terminating zero, so its length comes from the call. An empty value, or
// one longer than the buffer, counts as none.
std::optional<std::string> compressionProperty(int fd) {
  char value[propertyLimit];
  const ssize_t got = ::fgetxattr(fd, propertyName, value, sizeof value);
  if (got <= 0)
    return std::nullopt;
  return std::string(value, static_cast<size_t>(got));
}

// Removing a property that is already absent counts as success, so a caller can restore "none"
// without checking first.
int setCompressionProperty(int fd, const std::optional<std::string> &value) {
  if (!value)
    return ::fremovexattr(fd, propertyName) == 0 || errno == ENODATA ? 0 : errno;
  return ::fsetxattr(fd, propertyName, value->data(), value->size(), 0) == 0 ? 0 : errno;
}

// Separates a refusal of the call from a real failure: EIO or ENOSPC gives false.
bool refusesInPlace(int error) {
  return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL || error == EPERM ||
         error == EACCES;
}

int compressInPlace(int fd) {
  btrfs_ioctl_defrag_range_args range{};
  range.start = 0;
  // The largest length stands for everything up to the end of the file.
  range.len = static_cast<uint64_t>(-1);
  range.flags = BTRFS_DEFRAG_RANGE_COMPRESS | BTRFS_DEFRAG_RANGE_START_IO;
  range.compress_type = zstdCompressType;
  if (::ioctl(fd, BTRFS_IOC_DEFRAG_RANGE, &range) != 0)
    return errno;
  // The new extents are decided only once written back; the caller measures them next. The data
  // is waited for, not the metadata commit an fsync adds to every file.
  return ::sync_file_range(fd, 0, 0,
                           SYNC_FILE_RANGE_WAIT_BEFORE | SYNC_FILE_RANGE_WRITE |
                               SYNC_FILE_RANGE_WAIT_AFTER) == 0
             ? 0
             : errno;
}

} // namespace baylark::TransparentCompression
