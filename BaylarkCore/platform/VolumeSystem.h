#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace baylark {

// One line of /proc/self/mountinfo.
struct MountEntry {
  std::string mountPoint;
  std::string fileSystem; // the type, e.g. "ext4", "btrfs", "fuse.sshfs"
  std::string source;     // e.g. "/dev/nvme0n1p2", "tmpfs"
  unsigned major = 0, minor = 0;
  // The folder of the volume shown at the mount point: "/" unless a bind mount or a subvolume.
  std::string root = "/";
  uint64_t id = 0; // the mount's id, while it is mounted
};

// Mounts in table order; lines that do not parse are left out. Octal escapes ("\040") in the
// mount point and source are decoded.
std::vector<MountEntry> parseMountInfo(std::string_view text);
// The other names of a place (a path without links) that a mount on its road shows as a folder of
// its volume under a name of its own (a bind mount, "/usr/share" at "~/share"): the same place
// under each other mount of that volume that holds it. Empty when the place has no other name.
std::vector<std::string> otherNamesOf(const std::string &place,
                                      const std::vector<MountEntry> &mounts);
// The same over this process's mount table.
std::vector<std::string> otherNamesOf(const std::string &place);

// The mount that shows the entry `name` of the open folder `folder` ("": the folder itself;
// AT_FDCWD: `name` is a path, its last link not followed), as this process's mount table lists it
// now; nothing where statx gives no mount id (before Linux 5.8) or the table does not list it.
std::optional<MountEntry> mountShowing(int folder, const std::string &name = "");

struct FileSystemStatistics {
  uint64_t blocks = 0;          // in fragment-size units
  uint64_t availableBlocks = 0; // available to an unprivileged user
  uint64_t fragmentSize = 0;
  bool isDirectory = false; // the path itself
};

struct DeviceFacts {
  std::optional<std::string> label;
  bool isInternal = false;
  bool isRemovable = false;
};

// What the volume facts read from the system: a small seam so the listing is testable.
class VolumeSystem {
public:
  virtual ~VolumeSystem() = default;
  virtual std::optional<std::string> mountTable() const = 0;
  // Nothing with the errno in *error when the path cannot be queried.
  virtual std::optional<FileSystemStatistics> statistics(const std::string &path,
                                                         int *error) const = 0;
  virtual DeviceFacts deviceFacts(const MountEntry &mount) const = 0;
  // The path with symbolic links resolved; nothing when it does not exist.
  virtual std::optional<std::string> resolvedPath(const std::string &path) const = 0;
  virtual std::string homeFolder() const = 0;
};

// statvfs, /proc/self/mountinfo, /dev/disk/by-label and /sys/block.
class LinuxVolumeSystem : public VolumeSystem {
public:
  std::optional<std::string> mountTable() const override;
  std::optional<FileSystemStatistics> statistics(const std::string &path,
                                                 int *error) const override;
  DeviceFacts deviceFacts(const MountEntry &mount) const override;
  std::optional<std::string> resolvedPath(const std::string &path) const override;
  std::string homeFolder() const override;
};

} // namespace baylark
