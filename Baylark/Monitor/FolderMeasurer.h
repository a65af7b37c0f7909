#pragma once
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace baylark {

// Measures the allocated size of the watched folders. Blocking and slow: the monitor calls it
// off the main thread. Safe from any thread.
class FolderMeasurer {
public:
  virtual ~FolderMeasurer() = default;
  // Path -> allocated bytes, for each path that could be measured; the others get no entry.
  virtual std::map<std::string, uint64_t> measure(const std::vector<std::string> &paths) = 0;
};

// The live measurer. Runs on a thread of its own at the lowest CPU priority and the idle I/O
// class, so a daily measurement never competes with the user. It stays on the file system of
// the home folder: a path that is a symbolic link, lies on another mount, or on a FUSE or
// network file system is not measured, and the walk itself never enters a mount or follows a
// link. Sizes are what du counts: files their own blocks, folders everything below them and
// their own blocks (hard links once).
class LinuxFolderMeasurer final : public FolderMeasurer {
public:
  explicit LinuxFolderMeasurer(std::string home);
  std::map<std::string, uint64_t> measure(const std::vector<std::string> &paths) override;

  // Lowers the calling thread to nice 19 and the idle I/O class; threads it starts inherit
  // both. False when either could not be set (the measurement still runs).
  static bool enterBackgroundPriority();
  // Whether `path` may be measured: it exists, is no symbolic link, and lies on the same mount
  // as `home`, which is a local file system.
  static bool isMeasurable(const std::string &path, const std::string &home);

private:
  std::string home_;
};

} // namespace baylark
