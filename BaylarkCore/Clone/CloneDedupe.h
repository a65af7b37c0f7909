#pragma once
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "ScannedPath.h"
#include "SwapSettle.h"

// Clone deduplication: finds byte-identical files on btrfs or reflink XFS volumes and replaces
// each duplicate by a reflink clone of a kept copy that keeps the duplicate's own metadata.
// Dates are seconds since 1970 as a double (sub-second precision).
namespace baylark::CloneDedupe {

// One million bytes, not 1 MiB.
inline constexpr uint64_t defaultMinimumBytes = 1000000;

struct FileStamp {
  int32_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
  bool operator==(const FileStamp &) const = default;
};

struct DuplicateFile {
  std::string path;
  FileStamp stamp;
  uint64_t allocated = 0;
  std::optional<uint64_t> privateBytes;
  double created = 0;
  double modified = 0;
  uint64_t cloneID = 0;
  bool sharesAllBlocks = false;
  // The road to its folder as the analysis saw it: a swap acts only in that very folder. Not in
  // the JSON form; a file without one is looked at when its swap starts.
  std::optional<ScannedPath> folderRoad{};
  bool operator==(const DuplicateFile &) const = default;
};

struct DuplicateGroup {
  std::string id;
  std::string sha256;
  uint64_t size = 0;
  DuplicateFile keeper;
  std::vector<DuplicateFile> duplicates;
  std::vector<DuplicateFile> alreadyShared;
  uint64_t reclaimableBytes = 0;
  bool operator==(const DuplicateGroup &) const = default;

  std::vector<DuplicateFile> allFiles() const;
  std::vector<std::string> allPaths() const;
  int fileCount() const;
};

enum class SkipReason {
  hardLinked,
  dataless,
  cloudStorage,
  systemLocation,
  appCode,
  mediaLibrary,
  backup,
  trash,
  excluded,
  lockedFlags,
  purgeable,
  notOwned,
  folderNotWritable,
  unsupportedVolume,
  unreadable,
  alreadyShared,
  changed,
  contentChanged,
  keeperChanged,
  inUse,
  attachedDiskImage,
  cancelled,
};
std::string rawValue(SkipReason reason);
// Exact, letter case included.
std::optional<SkipReason> skipReasonFromRawValue(const std::string &text);
const std::vector<SkipReason> &allSkipReasons();

struct Progress {
  enum class Phase { scanning, comparing, hashing, replacing, finished };
  Phase phase = Phase::scanning;
  uint64_t filesScanned = 0;
  int64_t filesDone = 0;
  int64_t filesTotal = 0;
  uint64_t bytesDone = 0;
  uint64_t bytesTotal = 0;

  // Bytes first, then files; at most 1.0; nothing when neither total is set.
  std::optional<double> fraction() const;
};
std::string rawValue(Progress::Phase phase);
std::optional<Progress::Phase> phaseFromRawValue(const std::string &text);

struct DedupeReport {
  std::vector<DuplicateGroup> groups;
  uint64_t reclaimableBytes = 0;
  int64_t filesExamined = 0;
  int64_t filesHashed = 0;
  uint64_t bytesHashed = 0;
  std::map<SkipReason, int64_t> skipped;
  double duration = 0;
  bool wasCancelled = false;
  uint64_t minimumBytes = defaultMinimumBytes;
};

struct FileOutcome {
  enum class Status { replaced, skipped, failed };
  std::string path;
  std::string keeperPath;
  uint64_t size = 0;
  Status status = Status::replaced;
  std::optional<SkipReason> reason;
  std::optional<std::string> message;
  uint64_t freedBytes = 0;
  bool operator==(const FileOutcome &) const = default;
};
std::string rawValue(FileOutcome::Status status);
std::optional<FileOutcome::Status> statusFromRawValue(const std::string &text);

struct HistoryRecord {
  struct Entry {
    std::string path;
    std::string keeperPath;
    uint64_t size = 0;
    uint64_t freedBytes = 0;
    std::string sha256;
    bool operator==(const Entry &) const = default;
  };
  std::string id; // UUID, upper-case
  double date = 0;
  std::vector<Entry> entries;
  uint64_t estimatedFreedBytes = 0;
  int64_t measuredFreedBytes = 0;
  double duration = 0;
  bool operator==(const HistoryRecord &) const = default;

  // The journal's encoding: sorted keys, pretty-printed, "\/", dates to the whole second in UTC.
  // Throws std::invalid_argument for a duration that is not finite.
  std::string jsonData() const;
  // Dates only in ISO 8601 to the whole second with Z or an offset; throws std::invalid_argument
  // on anything else that is not a record.
  static HistoryRecord fromJSON(const std::string &data);
};

struct DedupeResult {
  std::vector<FileOutcome> outcomes;
  uint64_t estimatedFreedBytes = 0;
  int64_t measuredFreedBytes = 0;
  double duration = 0;
  bool wasCancelled = false;
  HistoryRecord record;
  // What earlier runs, stopped half-way through a swap, left and this run removed, put back or
  // kept. The notices among them are told by every run until the caller hands them to
  // swapLedger::markTold once it has shown or kept them.
  std::vector<SwapLeftover> leftovers;

  int replacedCount() const;
  int skippedCount() const;
  int failedCount() const;
};

// JSON forms: keys are the field names, absent optionals are left out; dates as seconds since
// 1970. The readers throw std::invalid_argument (a missing or mistyped key, an unknown name).
nlohmann::json toJson(const FileStamp &value);
nlohmann::json toJson(const DuplicateFile &value);
nlohmann::json toJson(const DuplicateGroup &value);
nlohmann::json toJson(const DedupeReport &value);
nlohmann::json toJson(const FileOutcome &value);
nlohmann::json toJson(const HistoryRecord::Entry &value);
nlohmann::json toJson(const HistoryRecord &value);
nlohmann::json toJson(const DedupeResult &value);
FileStamp fileStampFromJson(const nlohmann::json &json);
DuplicateFile duplicateFileFromJson(const nlohmann::json &json);
DuplicateGroup duplicateGroupFromJson(const nlohmann::json &json);
DedupeReport dedupeReportFromJson(const nlohmann::json &json);
FileOutcome fileOutcomeFromJson(const nlohmann::json &json);
HistoryRecord::Entry historyEntryFromJson(const nlohmann::json &json);
HistoryRecord historyRecordFromJson(const nlohmann::json &json);
DedupeResult dedupeResultFromJson(const nlohmann::json &json);

// The error of one replacement: a skip with its reason, or a failure with its message.
struct Abort {
  enum class Kind { skip, fail };
  Kind kind = Kind::fail;
  std::optional<SkipReason> reason;
  std::optional<std::string> message;
  static Abort skip(SkipReason reason, std::optional<std::string> message = std::nullopt) {
    return {Kind::skip, reason, std::move(message)};
  }
  static Abort fail(std::string message) { return {Kind::fail, std::nullopt, std::move(message)}; }
};

} // namespace baylark::CloneDedupe
