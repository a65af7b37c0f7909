#pragma once
#include <cstdint>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ApplicationIndex.h"
#include "platform/ProcessSource.h"

namespace baylark {

// Who holds deleted files open: one process, with the application it belongs to.
struct GhostHolder {
  int32_t pid = 0;
  std::string name;
  std::string executablePath;
  std::optional<std::string> appPath;          // the application's desktop entry
  std::optional<std::string> bundleIdentifier; // its desktop-file id or Flatpak app id
  bool isSystem = false;
  std::optional<std::string> appName; // the name its desktop entry shows

  std::string displayName() const;
  std::string groupKey() const;
  bool operator==(const GhostHolder &) const = default;
};

// One deleted file still open, identified by (device, inode).
struct GhostFile {
  std::string path;
  int64_t bytes = 0; // allocated
  int64_t logicalBytes = 0;
  int64_t device = 0; // Linux device numbers can exceed 32 bits
  uint64_t inode = 0;
  std::vector<int32_t> pids;
  int descriptorCount = 0;

  std::string id() const;
  std::string name() const;
  bool operator==(const GhostFile &) const = default;
};

struct GhostGroup {
  GhostHolder holder;
  std::vector<int32_t> pids;
  std::vector<GhostFile> files;
  int64_t totalBytes = 0;

  std::string id() const { return holder.groupKey(); }
  bool operator==(const GhostGroup &) const = default;
};

struct GhostReport {
  std::vector<GhostGroup> groups;
  int64_t totalBytes = 0; // each distinct file once
  int uncheckedProcesses = 0;
  int checkedProcesses = 0;
  std::optional<int64_t> device;
  double duration = 0;

  bool isEmpty() const { return groups.empty(); }
  bool operator==(const GhostReport &) const = default;
};

// JSON in the keyed form; decoding throws nlohmann::json::exception on a missing key.
void to_json(nlohmann::json &json, const GhostHolder &value);
void from_json(const nlohmann::json &json, GhostHolder &value);
void to_json(nlohmann::json &json, const GhostFile &value);
void from_json(const nlohmann::json &json, GhostFile &value);
void to_json(nlohmann::json &json, const GhostGroup &value);
void from_json(const nlohmann::json &json, GhostGroup &value);
void to_json(nlohmann::json &json, const GhostReport &value);
void from_json(const nlohmann::json &json, GhostReport &value);

// Space held by deleted files that running processes keep open. Only reads: it never signals a
// process, closes a descriptor or opens a held file.
class GhostSpace {
public:
  static constexpr int64_t defaultMinimumBytes = 10'000'000;
  static constexpr int maximumWorkers = 8;

  struct Observation {
    int32_t pid = 0;
    int32_t fd = 0;
    int64_t device = 0;
    uint64_t inode = 0;
    int64_t bytes = 0;
    int64_t logicalBytes = 0;
    std::string path;
    bool operator==(const Observation &) const = default;
  };
  struct Partial {
    std::vector<Observation> observations;
    int checked = 0;
    int unchecked = 0;
  };
  struct Groups {
    std::vector<GhostGroup> groups;
    int64_t totalBytes = 0;
  };
  // Application path to identifier, or nothing when it could not be read; one per collection.
  using BundleCache = std::map<std::string, std::optional<std::string>>;

  // `user` is the one whose programs may be asked to quit: another user's count as system.
  GhostSpace(const ProcessSource &processes, const ApplicationIndex &applications,
             uint32_t user = currentUser());

  static uint32_t currentUser();

  // The startup volume: the mount that holds the home folder.
  static std::string startupVolumePath();
  static bool isSystemPath(std::string_view path);

  // Files on the volume of `volumePath` (every volume when absent or not examinable) whose
  // allocated size is at least `minimumBytes`. Blocks until done; callable from any thread.
  GhostReport collect(int64_t minimumBytes = defaultMinimumBytes,
                      const std::optional<std::string> &volumePath = startupVolumePath(),
                      int workers = maximumWorkers) const;

  GhostHolder holder(int32_t pid, BundleCache &cache) const;
  void examineProcess(int32_t pid, std::optional<int64_t> deviceFilter, int64_t minimumBytes,
                      std::vector<DescriptorFacts> &buffer, Partial &partial) const;
  Groups buildGroups(const std::vector<Observation> &observations,
                     const std::map<int32_t, GhostHolder> &holders) const;

private:
  const ProcessSource &processes_;
  const ApplicationIndex &applications_;
  uint32_t user_;
};

} // namespace baylark
