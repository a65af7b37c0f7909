/*
 * Answers questions about mounts and the devices behind them from the kernel's mount table, sysfs
 * and udev's label links. parseMountInfo turns the table's text into entries, on which both the
 * search for a place's other names and the lookup of the mount showing a folder work.
 * LinuxVolumeSystem hands out the table as raw text, and its deviceFacts takes a parsed entry to
 * find the label and the kind of disk. The state kept between calls is the parsed table of the
 * one-argument otherNamesOf, guarded by a mutex.
 */
#include "platform/VolumeSystem.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <mutex>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

namespace baylark {
namespace {

// The kernel writes space, tab, newline and backslash in mountinfo as "\ooo".
std::string decodeOctalEscapes(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    // A backslash without three octal digits after it is copied as it stands. "\040" is 4 * 8 =
    // 32, a space. Decoded characters are not scanned again, so "\134040" gives the text "\040"
    // and not a space.
    if (text[i] == '\\' && i + 3 < text.size()) {
      const std::string_view code = text.substr(i + 1, 3);
      if (code.find_first_not_of("01234567") == std::string_view::npos) {
        result += static_cast<char>(std::stoi(std::string(code), nullptr, 8));
        i += 3;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

// udev writes unsafe characters of labels in /dev/disk/by-label as "\xHH".
std::string decodeHexEscapes(std::string_view text) {
  std::string result;
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == '\\' && i + 3 < text.size() && text[i + 1] == 'x') {
      const std::string hex(text.substr(i + 2, 2));
      if (hex.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos) {
        result += static_cast<char>(std::stoi(hex, nullptr, 16));
        i += 3;
        continue;
      }
    }
    result += text[i];
  }
  return result;
}

// An unreadable file gives an empty string, which then fails the callers' comparison or sscanf.
std::string firstLine(const std::string &path) {
  std::string content = readWholeFile(path).value_or("");
  return content.substr(0, content.find('\n'));
}

// The /sys/block folder of the whole disk under a block device; device-mapper devices (LUKS,
// LVM) are followed to the first disk below them.
std::optional<std::string> diskFolder(unsigned major, unsigned minor, int depth = 0) {
  if (depth > 8)
    return std::nullopt;
  auto device = realPath("/sys/dev/block/" + std::to_string(major) + ":" + std::to_string(minor));
  if (!device)
    return std::nullopt;
  struct stat st;
  // sysfs puts a partition's folder inside its disk's, so ".../sda/sda1" is cut to ".../sda", the
  // level that has the "removable" file deviceFacts reads.
  if (::stat((*device + "/partition").c_str(), &st) == 0)
    device = device->substr(0, device->rfind('/'));
  const UniqueDir slaves = openFolder(*device + "/slaves");
  if (!slaves)
    return device;
  std::optional<std::string> below;
  while (dirent *entry = ::readdir(slaves.get())) {
    if (entry->d_name[0] == '.')
      continue;
    // For a mapped device over sda3, this file holds "8:3", and the recursive call resolves that
    // to sda. When no slave leads to a disk, the device itself is the answer.
    const std::string dev = firstLine(*device + "/slaves/" + entry->d_name + "/dev");
    unsigned ma = 0, mi = 0;
    if (std::sscanf(dev.c_str(), "%u:%u", &ma, &mi) == 2)
      below = diskFolder(ma, mi, depth + 1);
    if (below)
      break;
  }
  return below ? below : device;
}

} // namespace

std::vector<MountEntry> parseMountInfo(std::string_view text) {
  std::vector<MountEntry> mounts;
  std::istringstream lines{std::string(text)};
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream fields(line);
    std::string id, parent, device, root, mountPoint, options;
    if (!(fields >> id >> parent >> device >> root >> mountPoint >> options))
      continue;
    std::string field;
    bool separated = false;
    // The number of optional fields before the lone "-" varies, so the type and source are found
    // by this separator and not by position.
    while (fields >> field)
      if (field == "-") {
        separated = true;
        break;
      }
    MountEntry entry;
    if (!separated || !(fields >> entry.fileSystem >> entry.source))
      continue;
    if (std::sscanf(device.c_str(), "%u:%u", &entry.major, &entry.minor) != 2 ||
        mountPoint.empty() || mountPoint[0] != '/')
      continue;
    // Decoded only after the split into fields, since a decoded space would have cut the path in
    // two.
    entry.mountPoint = decodeOctalEscapes(mountPoint);
    entry.source = decodeOctalEscapes(entry.source);
    entry.root = decodeOctalEscapes(root);
    entry.id = std::strtoull(id.c_str(), nullptr, 10);
    mounts.push_back(std::move(entry));
  }
  return mounts;
}

std::vector<std::string> otherNamesOf(const std::string &place,
                                      const std::vector<MountEntry> &mounts) {
  // The mount that holds the place: the longest mount point over it, the last one mounted there.
  const MountEntry *holding = nullptr;
  for (const MountEntry &mount : mounts)
    if (paths::isSameOrInside(place, mount.mountPoint) &&
        (!holding || mount.mountPoint.size() >= holding->mountPoint.size()))
      holding = &mount;
  if (!holding)
    return {};
  const std::string_view mountPoint = paths::withoutTrailingSlashes(holding->mountPoint);
  // With "/usr/share" mounted at "/home/u/share", the place "/home/u/share/doc" leaves the rest
  // "/doc", and its path within the volume becomes "/usr/share/doc".
  const std::string rest(place.substr(mountPoint == "/" ? 0 : mountPoint.size()));
  const std::string inVolume =
      holding->root == "/" ? (rest.empty() ? "/" : rest) : holding->root + rest;
  std::vector<std::string> names;
  // Only a mount of a folder above the holding one's tells the volume's own name: one of the
  // same folder or below it names the place no better.
  for (const MountEntry &mount : mounts) {
    if (mount.major != holding->major || mount.minor != holding->minor ||
        !paths::isInside(holding->root, mount.root))
      continue;
    const std::string_view root = paths::withoutTrailingSlashes(mount.root);
    // The way back through the other mount: its root is taken off the path in the volume and its
    // mount point put in front. If root "/usr" is mounted at "/mnt", "/usr/share/doc" leaves
    // "/share/doc" and becomes "/mnt/share/doc".
    const std::string below(std::string_view(inVolume).substr(root == "/" ? 0 : root.size()));
    std::string name(paths::withoutTrailingSlashes(mount.mountPoint));
    if (!below.empty() && below != "/")
      name = name == "/" ? below : name + below;
    if (name != place && std::find(names.begin(), names.end(), name) == names.end())
      names.push_back(std::move(name));
  }
  return names;
}

std::vector<std::string> otherNamesOf(const std::string &place) {
  // Read again only when it may have changed: the kernel flags an open mount table with POLLPRI
  // once a mount comes or goes, and a new mount namespace shows another table. A batch of moves
  // then reads it once.
  static std::mutex lock;
  static UniqueFd table;
  static struct stat namespaceSeen {};
  static std::vector<MountEntry> mounts;
  const std::lock_guard guard(lock);
  struct stat space {};
  // A failed stat counts as another namespace, so the table is then read again rather than
  // trusted.
  const bool sameSpace = ::stat("/proc/self/ns/mnt", &space) == 0 &&
                         space.st_ino == namespaceSeen.st_ino &&
                         space.st_dev == namespaceSeen.st_dev;
  pollfd changed{table.get(), POLLPRI, 0};
  if (table.get() < 0 || !sameSpace || ::poll(&changed, 1, 0) != 0) {
    // The descriptor stays open because poll reports later changes on it. It is opened before the
    // read, so a mount that changes meanwhile is flagged at the next call. A failed open leaves
    // the list empty, and the next call tries again.
    table = UniqueFd(::open("/proc/self/mountinfo", O_RDONLY | O_CLOEXEC));
    namespaceSeen = space;
    std::string text;
    char buffer[16384];
    for (ssize_t n; table.get() >= 0 && (n = ::read(table.get(), buffer, sizeof buffer)) > 0;)
      text.append(buffer, size_t(n));
    mounts = parseMountInfo(text);
  }
  // Runs under the lock because the list is passed by reference and another thread could refill
  // it.
  return otherNamesOf(place, mounts);
}

std::optional<MountEntry> mountShowing(int folder, const std::string &name) {
  struct statx facts {};
  // An automount point is queried without being triggered. Success alone is not enough: a kernel
  // that does not know the mount id leaves its bit out of stx_mask.
  if (::statx(folder, name.c_str(),
              AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0),
              STATX_MNT_ID, &facts) != 0 ||
      !(facts.stx_mask & STATX_MNT_ID))
    return std::nullopt;
  const auto table = readWholeFile("/proc/self/mountinfo");
  if (!table)
    return std::nullopt;
  // The id is the first field of a mountinfo line, so it picks the right entry even where several
  // mounts are stacked on one mount point. The temporary list lives until the loop ends, which
  // lets the entry be moved out.
  for (MountEntry &mount : parseMountInfo(*table))
    if (mount.id == facts.stx_mnt_id)
      return std::move(mount);
  return std::nullopt;
}

std::optional<std::string> LinuxVolumeSystem::mountTable() const {
  return readWholeFile("/proc/self/mountinfo");
}

std::optional<FileSystemStatistics> LinuxVolumeSystem::statistics(const std::string &path,
                                                                  int *error) const {
  struct statvfs fs;
  struct stat st;
  // stat runs only if statvfs succeeded, so errno belongs to the call that failed.
  if (::statvfs(path.c_str(), &fs) != 0 || ::stat(path.c_str(), &st) != 0) {
    if (error)
      *error = errno;
    return std::nullopt;
  }
  return FileSystemStatistics{fs.f_blocks, fs.f_bavail, fs.f_frsize, S_ISDIR(st.st_mode)};
}

DeviceFacts LinuxVolumeSystem::deviceFacts(const MountEntry &mount) const {
  DeviceFacts facts;
  unsigned major = mount.major, minor = mount.minor;
  struct stat st;
  const bool isDeviceNode = mount.source.rfind("/dev/", 0) == 0 &&
                            ::stat(mount.source.c_str(), &st) == 0 && S_ISBLK(st.st_mode);
  // The node's own numbers replace those of the mount table, because btrfs shows an anonymous
  // device with major 0 there, which would end the search below.
  if (isDeviceNode) {
    major = ::major(st.st_rdev);
    minor = ::minor(st.st_rdev);
    const auto device = realPath(mount.source);
    if (const UniqueDir labels = openFolder("/dev/disk/by-label")) {
      while (dirent *entry = ::readdir(labels.get())) {
        if (entry->d_name[0] == '.')
          continue;
        // Both sides are resolved, as the label entry is a link and the source may be one too,
        // such as a /dev/mapper name.
        if (realPath(std::string("/dev/disk/by-label/") + entry->d_name) == device) {
          facts.label = decodeHexEscapes(entry->d_name);
          break;
        }
      }
    }
  }
  if (major == 0)
    return facts; // no block device: network, FUSE or memory file systems
  const auto disk = diskFolder(major, minor);
  if (!disk)
    return facts;
  facts.isRemovable = firstLine(*disk + "/removable") == "1";
  const bool external = disk->find("/usb") != std::string::npos;
  const bool virtualDevice = disk->find("/devices/virtual/") != std::string::npos;
  // USB hard disks often report "removable" as 0, so the bus in the sysfs path decides for them.
  // Loop devices and others without hardware lie under /devices/virtual/ and are neither internal
  // nor removable by default.
  facts.isInternal = !facts.isRemovable && !external && !virtualDevice;
  return facts;
}

std::optional<std::string> LinuxVolumeSystem::resolvedPath(const std::string &path) const {
  return realPath(path);
}

std::string LinuxVolumeSystem::homeFolder() const { return paths::homeFolder(); }

} // namespace baylark
