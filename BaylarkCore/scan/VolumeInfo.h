#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/VolumeSystem.h"

namespace baylark {

// Capacities and kind of one mounted volume. Linux reports no purgeable space, so the three
// available figures all equal freeStatfs.
struct VolumeInfo {
  std::string path;
  std::string name;
  uint64_t total = 0;
  uint64_t freeStatfs = 0;
  uint64_t available = 0;
  uint64_t availableForImportantUsage = 0;
  uint64_t availableForOpportunisticUsage = 0;
  bool isInternal = false;
  bool isRemovable = false;
  std::string fileSystem;

  uint64_t used() const { return total > freeStatfs ? total - freeStatfs : 0; }
  uint64_t purgeable() const {
    return availableForImportantUsage > freeStatfs ? availableForImportantUsage - freeStatfs : 0;
  }

  // The facts of the volume holding `path`; nothing with the errno in *error (EIO when the
  // system gives none) for a path that does not exist or cannot be queried.
  static std::optional<VolumeInfo> read(const std::string &path, int *error = nullptr);
  static std::optional<VolumeInfo> read(const std::string &path, const VolumeSystem &system,
                                        int *error = nullptr);

  // The scan targets: real file systems in mount order, each mount point once; pseudo file
  // systems, system folders and mounts that cannot be queried are left out.
  static std::vector<VolumeInfo> mountedVolumes();
  static std::vector<VolumeInfo> mountedVolumes(const VolumeSystem &system);

  // The mount point of the startup volume: the mount that holds the home folder.
  static std::string startupVolumePath(const VolumeSystem &system);

  bool operator==(const VolumeInfo &) const = default;
};

} // namespace baylark
