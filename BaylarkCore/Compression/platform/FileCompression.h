#pragma once
#include <cstdint>
#include <optional>
#include <string>

// btrfs transparent compression as the compression engine sees it. Encoded extents
// (FIEMAP_EXTENT_ENCODED) are the truth of "compressed"; the inode flags and the
// btrfs.compression property only state the intent for future writes. st_blocks does not shrink
// with compression, so on-disk sizes of compressed files come from the extent tree
// (BTRFS_IOC_TREE_SEARCH_V2, which needs CAP_SYS_ADMIN); without it they stay st_blocks.
namespace baylark::TransparentCompression {

// The engine's flag word. Only the first three bits and noDataCowFlag occur on Linux; the others
// keep their meaning for callers and never appear.
inline constexpr uint32_t lockedImmutableFlag = 0x2; // FS_IMMUTABLE_FL
inline constexpr uint32_t lockedAppendFlag = 0x4;    // FS_APPEND_FL
inline constexpr uint32_t compressedFlag = 0x20;     // has encoded extents
inline constexpr uint32_t trackedFlag = 0x40;
inline constexpr uint32_t datalessFlag = 0x40000000;
inline constexpr uint32_t protectedFlagsMask = 0x1E0086;
// nodatacow (+C): btrfs neither compresses nor checksums the file, by its owner's choice.
inline constexpr uint32_t noDataCowFlag = 0x1000000;
// "Do not compress": the +m flag (FS_NOCOMP_FL) or the btrfs.compression property "no", by its
// owner's choice.
inline constexpr uint32_t noCompressFlag = 0x2000000;

struct FileState {
  struct TS {
    int64_t sec = 0;
    int64_t nsec = 0;
    double date() const { return static_cast<double>(sec) + static_cast<double>(nsec) / 1e9; }
    bool operator==(const TS &) const = default;
  };

  int64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  int64_t blocks = 0; // 512-byte units on disk (compressed size where it can be measured)
  uint32_t mode = 0;  // type and permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint32_t flags = 0; // the engine's flag word above
  uint64_t links = 0;
  TS mtime, atime, ctime, btime;

  int64_t allocatedBytes() const { return blocks * 512; }
  bool isRegular() const;
  bool operator==(const FileState &) const = default;

  // The path itself (a final link is not followed); nothing when it cannot be read. A regular
  // file is opened read-only for its extents (flushed first, so fresh writes are decided).
  static std::optional<FileState> read(const std::string &path);
  // The same, for `name` in an open folder; `mountRoot`, when given, tells whether a volume is
  // mounted at that name. Without `flushFirst`, data not yet written back counts as plain (the
  // walk's choice: it only reads, and a flush per file costs).
  static std::optional<FileState> readAt(int folderFd, const std::string &name,
                                         bool *mountRoot = nullptr, bool flushFirst = true);
  // Same device, inode, size, modification and change time, flags and link count.
  static bool isSame(const FileState &a, const FileState &b);
};

struct ExtentFacts {
  bool encoded = false; // some extent is compressed
  bool shared = false;  // some extent is shared with another file (reflink, snapshot)
  bool holes = false;   // some range below the size has no extent
};

// The extents of an open regular file; nothing when the file system cannot list them.
std::optional<ExtentFacts> extentFacts(int fd, int64_t size, bool flushFirst);

// Bytes the file's data takes on disk, from the btrfs extent tree: compressed extents count
// their compressed size once, plain ones the bytes they reference, inline ones their stored
// bytes. Nothing when the tree cannot be searched (not btrfs, or not privileged).
std::optional<int64_t> onDiskBytes(int fd);
// Whether this process may search the extent tree, i.e. measure compressed sizes.
bool canMeasureCompressedSizes();

// A writable btrfs, the path not in a read-only subvolume or snapshot.
bool isCompressionVolume(const std::string &path);
// The entry lies in a read-only btrfs subvolume or snapshot, which refuses every write though its
// volume is mounted writable.
bool isInReadOnlySubvolume(int folderFd, const std::string &name);
// Bytes available to unprivileged users on the volume holding the path; 0 when unknown.
int64_t availableBytesAt(const std::string &path);

// Sets FS_COMPR_FL (clearing FS_NOCOMP_FL), or the reverse, on an open file; 0 or errno.
int setCompressionIntent(int fd, bool compress);

// The btrfs.compression property of an open file ("zstd", "lzo", "zlib", "no"...), nothing when
// it has none; and setting it (nothing: removing it). 0 or errno.
std::optional<std::string> compressionProperty(int fd);
int setCompressionProperty(int fd, const std::optional<std::string> &value);
inline constexpr const char *zstdProperty = "zstd";

// Rewrites the file's extents compressed with zstd in place (BTRFS_IOC_DEFRAG_RANGE with the
// compress flag) and waits until they are on disk. The inode, its metadata and every open
// descriptor stay; a writer meanwhile loses nothing. 0 or errno: EOPNOTSUPP, ENOTTY, EINVAL,
// EPERM or EACCES when the volume or the file refuses the call.
int compressInPlace(int fd);
bool refusesInPlace(int error);

} // namespace baylark::TransparentCompression
