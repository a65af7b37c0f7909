/*
 * Turns the mount table and file system statistics into VolumeInfo records, either for the volume
 * holding one path or for the whole list of scan targets. Both routes take their raw facts from a
 * VolumeSystem, work out the startup mount from the home folder and meet in makeVolume. Failed
 * statistics make read return nothing with an error code, while the list just skips that mount. No
 * state is kept here between calls.
 */
#include "VolumeInfo.h"

#include <algorithm>
#include <cerrno>
#include <set>
#include <string_view>
#include <unordered_map>

#include "Utf8.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

// Kernel and memory file systems, and read-only package images: nothing a user scans for space.
const std::set<std::string_view> pseudoFileSystems = {
    "autofs",          "binfmt_misc", "bpf",        "cgroup",     "cgroup2",
    "configfs",        "debugfs",     "devpts",     "devtmpfs",   "efivarfs",
    "fusectl",         "hugetlbfs",   "mqueue",     "nsfs",       "proc",
    "pstore",          "ramfs",       "rpc_pipefs", "securityfs", "selinuxfs",
    "squashfs",        "sysfs",       "tmpfs",      "tracefs",    "nfsd",
    "fuse.gvfsd-fuse", "fuse.portal", "fuse.lxcfs"};

// Kernel and runtime folders; removable media mounted by udisks under /run/media stay in.
bool isSystemFolder(const std::string &mountPoint) {
  // Has to come before the loop, since /run/media also lies inside /run: /run/media/usb is kept
  // here, while /run/user falls through and is matched below.
  if (paths::isSameOrInside(mountPoint, "/run/media"))
    return false;
  for (const char *folder : {"/proc", "/sys", "/dev", "/run", "/snap"})
    if (paths::isSameOrInside(mountPoint, folder))
      return true;
  return false;
}

// The innermost mount holding the path; of two mounts on one point the later one is visible.
const MountEntry *holdingMount(const std::vector<MountEntry> &mounts, const std::string &path) {
  // Mount points holding the same path lie inside one another, so the longest is the innermost:
  // for /home/a, /home with 5 characters beats / with 1. The result points into `mounts`, which
  // must outlive it, and is null when no mount holds the path.
  const MountEntry *best = nullptr;
  for (const MountEntry &mount : mounts)
    if (paths::isSameOrInside(path, mount.mountPoint) &&
        (!best || mount.mountPoint.size() >= best->mountPoint.size()))
      best = &mount;
  return best;
}

std::string startupMountPoint(const std::vector<MountEntry> &mounts, const VolumeSystem &system) {
  const std::string home = system.homeFolder();
  const MountEntry *mount = holdingMount(mounts, system.resolvedPath(home).value_or(home));
  return mount ? mount->mountPoint : "/";
}

std::string volumeName(const std::string &path, const MountEntry *mount,
                       const std::optional<std::string> &label, const std::string &startup) {
  if (label && !label->empty())
    return *label;
  // Without a label, a volume other than the startup one goes by the path the caller passed, which
  // in read may lie below the mount point.
  if (!mount || mount->mountPoint != startup)
    return path;
  if (startup == "/")
    return "Computer";
  // A startup mount at /home is named "home".
  return startup.substr(startup.rfind('/') + 1);
}

VolumeInfo makeVolume(const std::string &path, const FileSystemStatistics &statistics,
                      const MountEntry *mount, const std::string &startup,
                      const VolumeSystem &system) {
  const DeviceFacts facts = mount ? system.deviceFacts(*mount) : DeviceFacts{};
  VolumeInfo volume;
  volume.path = path;
  volume.name = volumeName(path, mount, facts.label, startup);
  volume.total = statistics.blocks * statistics.fragmentSize;
  volume.freeStatfs = statistics.availableBlocks * statistics.fragmentSize;
  volume.available = volume.freeStatfs;
  volume.availableForImportantUsage = volume.freeStatfs;
  volume.availableForOpportunisticUsage = volume.freeStatfs;
  volume.isInternal = facts.isInternal;
  volume.isRemovable = facts.isRemovable;
  // The type is cut at its first NUL or after 16 bytes, whichever comes first; without a NUL, find
  // gives npos and the 16 wins. The cut may split a multi-byte character, so the repair comes
  // after it.
  if (mount)
    volume.fileSystem =
        repairUtf8(std::string_view(mount->fileSystem)
                       .substr(0, std::min<size_t>(16, mount->fileSystem.find('\0'))));
  return volume;
}

} // namespace

std::optional<VolumeInfo> VolumeInfo::read(const std::string &path, int *error) {
  return read(path, LinuxVolumeSystem(), error);
}

std::optional<VolumeInfo> VolumeInfo::read(const std::string &path, const VolumeSystem &system,
                                           int *error) {
  int code = 0;
  const auto statistics = system.statistics(path, &code);
  if (!statistics) {
    // *error is written on failure alone; after a success it still holds what the caller had in
    // it.
    if (error)
      *error = code > 0 ? code : EIO;
    return std::nullopt;
  }
  const auto mounts = parseMountInfo(system.mountTable().value_or(""));
  const MountEntry *mount = holdingMount(mounts, system.resolvedPath(path).value_or(path));
  return makeVolume(path, *statistics, mount, startupMountPoint(mounts, system), system);
}

std::vector<VolumeInfo> VolumeInfo::mountedVolumes() { return mountedVolumes(LinuxVolumeSystem()); }

std::vector<VolumeInfo> VolumeInfo::mountedVolumes(const VolumeSystem &system) {
  const auto mounts = parseMountInfo(system.mountTable().value_or(""));
  std::unordered_map<std::string, size_t> lastOnPoint;
  // A later entry overwrites an earlier one: with / at 0 and /mnt at both 1 and 2, /mnt ends up as
  // 2 and entry 1 is skipped below.
  for (size_t i = 0; i < mounts.size(); ++i)
    lastOnPoint[mounts[i].mountPoint] = i;
  const std::string startup = startupMountPoint(mounts, system);

  std::vector<VolumeInfo> volumes;
  for (size_t i = 0; i < mounts.size(); ++i) {
    const MountEntry &mount = mounts[i];
    // A hidden mount is dropped even when the one covering it is a pseudo file system, so that
    // point then yields no volume. These tests come before the statistics call, which spares the
    // excluded mounts a query.
    if (lastOnPoint[mount.mountPoint] != i || pseudoFileSystems.count(mount.fileSystem) ||
        isSystemFolder(mount.mountPoint))
      continue;
    const auto statistics = system.statistics(mount.mountPoint, nullptr);
    if (!statistics || !statistics->isDirectory) // bind-mounted files such as /etc/hosts
      continue;
    volumes.push_back(makeVolume(mount.mountPoint, *statistics, &mount, startup, system));
  }
  return volumes;
}

std::string VolumeInfo::startupVolumePath(const VolumeSystem &system) {
  return startupMountPoint(parseMountInfo(system.mountTable().value_or("")), system);
}

} // namespace baylark
