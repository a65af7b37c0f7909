#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace baylark {

// A file's identity across paths: st_dev and st_ino.
struct FileKey {
  int64_t device = 0;
  uint64_t inode = 0;
  auto operator<=>(const FileKey &) const = default;
};

// What fstat tells about one open descriptor of a process.
struct DescriptorFacts {
  int32_t fd = 0;
  uint64_t linkCount = 0;
  uint32_t mode = 0;
  int64_t device = 0;
  uint64_t inode = 0;
  int64_t blocks = 0; // 512-byte units
  int64_t size = 0;
};

// A file a process has mapped, as /proc/PID/maps names it.
struct MappedFile {
  // The file system's own device, which on btrfs is not the st_dev of its files: there a
  // subvolume's files carry a device of their own and share inode numbers with other subvolumes.
  int64_t device = 0;
  uint64_t inode = 0;
  std::string path; // as the process sees it
};

struct ProcessFacts {
  std::string executablePath;      // empty when it cannot be read
  std::string shortName;           // empty when it cannot be read
  std::optional<uint32_t> uid;     // effective user; nothing when it cannot be read
  std::optional<uint32_t> realUid; // real user; nothing when it cannot be read
};

// Running processes and their open files, read only: nothing here signals a process or opens
// one of its files.
class ProcessSource {
public:
  enum class Listing { listed, ended, refused };

  virtual ~ProcessSource() = default;
  // Every running process id, each at least 1; empty when the list cannot be read.
  virtual std::vector<int32_t> allProcessIDs() const = 0;
  // Replaces `out` with the process's descriptors, in ascending order.
  virtual Listing listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const = 0;
  // The path the kernel reports for an open file; empty when it cannot be read.
  virtual std::string descriptorPath(int32_t pid, int32_t fd) const = 0;
  // Replaces `out` with the named files the process maps and that still have that name (a
  // mapping outlives the descriptor it was made with). None by default.
  virtual Listing listMappedFiles(int32_t, std::vector<MappedFile> &out) const {
    out.clear();
    return Listing::listed;
  }
  // The identity of `path` as the process sees it (its root, its mounts); never through a link
  // at its end. Nothing by default.
  virtual std::optional<FileKey> keyInProcess(int32_t, const std::string &) const {
    return std::nullopt;
  }
  virtual ProcessFacts facts(int32_t pid) const = 0;
  // The app id of a Flatpak app's process; empty for a process outside a Flatpak sandbox.
  virtual std::string flatpakAppID(int32_t) const { return {}; }
  // The value of one variable of the environment the process was started with; nothing when
  // it has none or the environment cannot be read.
  virtual std::optional<std::string> environmentValue(int32_t, const std::string &) const {
    return std::nullopt;
  }
  // The variables of `names` that the environment holds, read at once; empty when it cannot be
  // read.
  virtual std::map<std::string, std::string>
  environmentValues(int32_t pid, const std::vector<std::string> &names) const;
};

// /proc: /proc/PID/fd (stat through the descriptor links), /proc/PID/exe, comm and status.
class LinuxProcessSource : public ProcessSource {
public:
  explicit LinuxProcessSource(std::string procRoot = "/proc");
  std::vector<int32_t> allProcessIDs() const override;
  Listing listDescriptors(int32_t pid, std::vector<DescriptorFacts> &out) const override;
  std::string descriptorPath(int32_t pid, int32_t fd) const override;
  // From /proc/PID/maps, and stat through /proc/PID/root.
  Listing listMappedFiles(int32_t pid, std::vector<MappedFile> &out) const override;
  std::optional<FileKey> keyInProcess(int32_t pid, const std::string &path) const override;
  ProcessFacts facts(int32_t pid) const override;
  // From "name=" of /proc/PID/root/.flatpak-info: Flatpak apps run in their own mount namespace.
  std::string flatpakAppID(int32_t pid) const override;
  // From /proc/PID/environ (readable for the process's own user only).
  std::optional<std::string> environmentValue(int32_t pid, const std::string &name) const override;
  std::map<std::string, std::string>
  environmentValues(int32_t pid, const std::vector<std::string> &names) const override;

private:
  std::string procRoot_;
};

// The regular files that processes other than this one hold: open through a descriptor, or
// mapped. With `among`, only those of `among`, and the walk ends once all of them are found.
std::set<FileKey> heldElsewhere(const ProcessSource &processes,
                                const std::set<FileKey> *among = nullptr);

} // namespace baylark
