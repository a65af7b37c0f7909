#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace baylark {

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

} // namespace baylark
