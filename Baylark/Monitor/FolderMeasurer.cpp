#include "FolderMeasurer.h"

#include <fcntl.h>
#include <optional>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/syscall.h>
#include <thread>
#include <unistd.h>

#include "DiskScanner.h"

#ifndef STATX_MNT_ID
#define STATX_MNT_ID 0x00001000U
#endif

namespace baylark {

namespace {

// The kernel's I/O priority call has no libc wrapper.
constexpr int ioprioWhoProcess = 1;
constexpr int ioprioClassIdle = 3;
constexpr int ioprioClassShift = 13;
constexpr int lowestNice = 19;

// File systems whose data lives elsewhere or in a user process: walking them could hang on the
// network or a dead helper.
bool isRemoteOrFuse(unsigned long type) {
  switch (type) {
  case 0x65735546: // FUSE
  case 0x6969:     // NFS
  case 0x517B:     // SMB
  case 0xFE534D42: // SMB2
  case 0xFF534D42: // CIFS
  case 0x73757245: // Coda
  case 0x5346414F: // AFS
  case 0x00C36400: // Ceph
  case 0x01021997: // 9P
  case 0x564C:     // NCP
  case 0x47504653: // GPFS
  case 0x0BD00BD0: // Lustre
    return true;
  default:
    return false;
  }
}

std::optional<uint64_t> mountId(const std::string &path) {
  struct statx st {};
  if (::statx(AT_FDCWD, path.c_str(), AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT, STATX_MNT_ID, &st) !=
          0 ||
      !(st.stx_mask & STATX_MNT_ID))
    return std::nullopt;
  return st.stx_mnt_id;
}

// Allocated bytes as du counts them: the walk's total plus the blocks of each folder itself,
// which the walk leaves out. Nothing when any part could not be read: unknown is not 0 bytes.
std::optional<uint64_t> measuredBytes(const std::string &path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0)
    return std::nullopt;
  if (!S_ISDIR(st.st_mode))
    return allocatedBytesAtPath(path);
  try {
    DiskScanner scanner(path, 2);
    const auto tree = scanner.run();
    if (scanner.progress().errors != 0)
      return std::nullopt;
    uint64_t total = tree->size(0);
    for (int index = 0; index < tree->count(); ++index) {
      if (!tree->isDirectory(index) ||
          tree->node(index).flags.contains(ScanTree::NodeFlags::mountPoint))
        continue;
      struct stat folder {};
      // A folder removed since the walk holds nothing any more.
      if (::lstat(tree->path(index).c_str(), &folder) == 0 && folder.st_blocks > 0)
        total += static_cast<uint64_t>(folder.st_blocks) * 512;
    }
    return total;
  } catch (const ScanError &) {
    return std::nullopt;
  }
}

} // namespace

LinuxFolderMeasurer::LinuxFolderMeasurer(std::string home) : home_(std::move(home)) {}

bool LinuxFolderMeasurer::enterBackgroundPriority() {
  const auto thread = static_cast<id_t>(::gettid());
  const bool nice = ::setpriority(PRIO_PROCESS, thread, lowestNice) == 0;
  const bool io =
      ::syscall(SYS_ioprio_set, ioprioWhoProcess, 0, ioprioClassIdle << ioprioClassShift) == 0;
  return nice && io;
}

bool LinuxFolderMeasurer::isMeasurable(const std::string &path, const std::string &home) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || S_ISLNK(st.st_mode))
    return false;
  struct statfs fs {};
  if (::statfs(path.c_str(), &fs) != 0 || isRemoteOrFuse(static_cast<unsigned long>(fs.f_type)))
    return false;
  const auto mount = mountId(path);
  return mount && mount == mountId(home);
}

std::map<std::string, uint64_t>
LinuxFolderMeasurer::measure(const std::vector<std::string> &paths) {
  std::map<std::string, uint64_t> sizes;
  // A thread of its own, so lowering its priority cannot slow the pool that lent the caller.
  std::thread worker([&] {
    enterBackgroundPriority();
    for (const std::string &path : paths) {
      if (!isMeasurable(path, home_))
        continue;
      if (const auto bytes = measuredBytes(path))
        sizes[path] = *bytes;
    }
  });
  worker.join();
  return sizes;
}

} // namespace baylark
