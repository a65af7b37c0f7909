#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <utility>
#include <vector>

#include "platform/FileSystem.h"
#include "platform/ProcessSource.h"

namespace baylark {

struct FileTime {
  int64_t seconds = 0;
  int64_t nanoseconds = 0;
  bool operator==(const FileTime &) const = default;
};

// statx of a path itself (a final link is not followed).
struct FileStatus {
  int64_t device = 0;
  uint64_t inode = 0;
  uint32_t mode = 0; // type and permission bits
  uint32_t uid = 0;
  uint32_t gid = 0;
  uint64_t linkCount = 0;
  uint64_t size = 0;
  uint64_t blocks = 0; // 512-byte units
  FileTime accessed, modified, changed;
  std::optional<FileTime> born;
  // inodeImmutableFlag and inodeAppendFlag as statx reports them; nothing where the file system
  // does not report both (FS_IOC_GETFLAGS tells then).
  std::optional<uint32_t> lockFlags;
  bool isRegular() const;
};

// What the clone engine needs to know of a volume.
struct CloneVolume {
  bool supportsClones = false; // btrfs, or XFS with reflink
  bool readOnly = false;
  bool hasNoDataCowFiles = false; // btrfs: a file may be nodatacow (+C)
};

// Inode flags (FS_IOC_GETFLAGS) the engine looks at.
inline constexpr uint32_t inodeImmutableFlag = 0x10; // FS_IMMUTABLE_FL
inline constexpr uint32_t inodeAppendFlag = 0x20;    // FS_APPEND_FL
inline constexpr uint32_t inodeLockedFlags = inodeImmutableFlag | inodeAppendFlag;
inline constexpr uint32_t inodeCompressFlag = 0x4;       // FS_COMPR_FL
inline constexpr uint32_t inodeNoCompressFlag = 0x400;   // FS_NOCOMP_FL
inline constexpr uint32_t inodeNoDataCowFlag = 0x800000; // FS_NOCOW_FL

// The system calls of clone deduplication, one method each, so that tests can make any one of
// them fail. Every method acts on the path itself and never follows a final symbolic link.
// Failures return -1 (or nothing) with errno set, like the calls they stand for.
class CloneSystem {
public:
  virtual ~CloneSystem() = default;

  virtual int status(const std::string &path, FileStatus &out);
  // A folder's descriptor (O_PATH) for the calls below, which look up one name in it and so skip
  // the walk through every folder above; links on the way to the folder are followed, as a path
  // lookup follows them. The caller closes it.
  virtual int openFolder(const std::string &path);
  virtual int statusAt(int folder, const std::string &name, FileStatus &out);
  virtual int accessAt(int folder, const std::string &name, int mode);
  virtual int statVolume(const std::string &path, CloneVolume &out);
  virtual int access(const std::string &path, int mode);
  // Inode flags; -1 with ENOTTY where the file system has none.
  virtual int getFlags(const std::string &path, uint32_t &flags);
  virtual int setFlags(const std::string &path, uint32_t flags);
  // Bytes of the file's extents not marked shared (FIEMAP after a sync of the file), and
  // whether every extent is shared. Nothing when the extents can't be read.
  struct Extents {
    uint64_t privateBytes = 0;
    bool sharesAllBlocks = false;
  };
  virtual std::optional<Extents> extents(const std::string &path);
  // The same of a file open for reading (openForReading).
  virtual std::optional<Extents> extentsOfOpen(int fd);

  // Content reads: O_RDONLY|O_NOFOLLOW|O_CLOEXEC, with O_NOATIME where allowed. Pages a read
  // brings into the cache are dropped after it (posix_fadvise DONTNEED); pages that were cached
  // before stay.
  virtual int openForReading(const std::string &path);
  virtual ssize_t read(int fd, void *buffer, size_t bytes);
  virtual ssize_t pread(int fd, void *buffer, size_t bytes, off_t offset);
  virtual void closeAfterReading(int fd);
  // A read whose pages stay cached: for a file about to be shared, whose pages the kernel's
  // comparison reads again.
  virtual ssize_t readKeepingCache(int fd, void *buffer, size_t bytes);
  virtual ssize_t preadKeepingCache(int fd, void *buffer, size_t bytes, off_t offset);
  // Drops the file's cached pages (posix_fadvise DONTNEED).
  virtual void dropCache(const std::string &path);

  // The acts of a swap, each in a folder held open along its road (ScannedPath, HeldActs.h), never
  // through a link at the name. They return 0 or -1 with errno set.
  // Creates `name` in `folder` (O_CREAT|O_EXCL, mode 0600) and clones `source` into it
  // (FICLONE). EEXIST means the name was taken and nothing was created; on any other failure
  // a file that was created is removed again.
  virtual int cloneFile(const std::string &source, int folder, const std::string &name);
  // Swaps two names of `folder` (RENAME_EXCHANGE).
  virtual int exchange(int folder, const std::string &first, const std::string &second);
  // Removes `name` from `folder` only while it is still `expected`, its birth included.
  virtual int removeFile(int folder, const std::string &name, const FileIdentity &expected);

  // A file opened for sharing: read-only, by its path and never through a final link, and still
  // the file of `key`. Its descriptor (the caller closes it), or -1 with errno (ESTALE: another
  // file stands there now).
  virtual int openForSharing(const std::string &path, const FileKey &key);
  // Inode flags of an open file; -1 with ENOTTY where the file system has none.
  virtual int flagsOfOpen(int fd, uint32_t &flags);
  // FIDEDUPERANGE of the first `length` bytes of `source` onto each of `destinations` (files
  // opened for sharing); one call per range for all of them, so the source is read once. The
  // kernel compares the ranges under lock and shares the extents only where they are equal; a
  // destination keeps its inode and everything on it. The files are read ahead first, so that
  // the comparison finds them in the page cache instead of reading page by page from the disk
  // (the analysis leaves the pages of group members cached for it), and their pages are dropped
  // after. One answer per destination, in order: `error` is 0 or the errno, `differs` says the
  // bytes were not the same.
  struct DedupeAnswer {
    int error = 0;
    bool differs = false;
    uint64_t deduped = 0;
  };
  virtual std::vector<DedupeAnswer> dedupe(int source, const std::vector<int> &destinations,
                                           uint64_t length);

  virtual ssize_t listXattrs(const std::string &path, char *buffer, size_t size);
  virtual ssize_t getXattr(const std::string &path, const std::string &name, void *buffer,
                           size_t size);
  virtual int setXattr(const std::string &path, const std::string &name, const void *value,
                       size_t size);
  virtual int removeXattr(const std::string &path, const std::string &name);

  virtual int changeOwner(const std::string &path, uint32_t uid, uint32_t gid);
  virtual int changeMode(const std::string &path, uint32_t mode);
  // Access and modification times (utimensat); birth time can't be set on Linux.
  virtual int setTimes(const std::string &path, const FileTime &accessed, const FileTime &modified);

  // Some process other than this one has the file open or mapped (/proc/*/fd, /proc/*/maps).
  virtual bool isOpenElsewhere(const FileKey &key);
  // Those of `keys` that some process other than this one has open: one walk of /proc for all.
  virtual std::set<FileKey> openElsewhere(const std::set<FileKey> &keys);
  // Backing files of loop devices and swap files; nothing when they can't be listed.
  virtual std::optional<std::set<FileKey>> attachedImages();

  // Free bytes of the volume (syncfs first, then statvfs); nothing when statvfs fails.
  virtual std::optional<uint64_t> freeBytes(const std::string &folder);
};

// The one live instance.
CloneSystem &liveCloneSystem();

} // namespace baylark
