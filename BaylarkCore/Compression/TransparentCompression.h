#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "CancelFlag.h"
#include "ScannedPath.h"
#include "SwapSettle.h"

// Finding files worth btrfs's transparent compression and rewriting them compressed (or plain)
// in place, with verification. The records here are what the engine hands to its callers; the
// engine stores none of them.
namespace baylark::TransparentCompression {

// Seconds since 1970 (UTC) with sub-second precision; written to JSON as that number.
using Date = double;

inline constexpr int defaultMinimumAgeDays = 60;
inline constexpr int64_t minimumFileSize = 65536;
inline constexpr double minimumSavingRatio = 0.2;

enum class SkipReason {
  alreadyCompressed,
  tooSmall,
  recentlyUsed,
  compressedFormat,
  hardLinked,
  inUse,
  systemLocation,
  cloudFile,
  appCode,
  appDataStore,
  backup,
  protectedFlags,
  trackedDocument,
  notOwned,
  sharedBlocks,
  resourceFork,
  lowSaving,
  unreadable,
  unsupportedVolume,
  notRegularFile,
  excluded,
  changed,
  notCompressible,
  notCompressed,
  insufficientSpace,
  cancelled,
};

// The stored name, exactly the case name.
std::string_view rawValue(SkipReason reason);
std::optional<SkipReason> skipReasonFromRawValue(std::string_view text);
const std::vector<SkipReason> &allSkipReasons();
// English text for the user.
std::string_view label(SkipReason reason);

enum class Outcome { compressed, decompressed, skipped, failed };
std::string_view rawValue(Outcome outcome);
std::optional<Outcome> outcomeFromRawValue(std::string_view text);

enum class Mode { compress, decompress };

struct Hooks {
  // Called by the one-file step just before its exchange, with the file's path.
  std::function<void(const std::string &)> beforeSwap;
  // Called with each swapped file before its final check.
  std::function<void(const std::string &)> beforeFinalize;
  // Called with the file's path just before an exchange of its swap, after the last look at it:
  // the swap itself (`back` false) and one that puts the original back (true).
  std::function<void(const std::string &path, bool back)> beforeExchange;
  std::optional<int> workers; // 4 when absent
};

struct Candidate {
  std::string path;
  int64_t logicalBytes = 0;
  int64_t allocatedBytes = 0; // on disk
  int64_t estimatedSavedBytes = 0;
  Date modified = 0;
  Date accessed = 0;
  int64_t device = 0; // Linux device numbers can exceed 32 bits
  uint64_t inode = 0;
  std::string topFolder;
  // The road to its folder as the analysis saw it: a swap acts only in that very folder. Not in
  // the JSON form.
  std::optional<ScannedPath> folderRoad{};

  // 0 when nothing is allocated.
  double savingRatio() const;
  // Candidates are identified by their path.
  const std::string &id() const { return path; }
  bool operator==(const Candidate &) const = default;
};

struct FolderSummary {
  std::string path;
  int64_t candidateCount = 0;
  int64_t allocatedBytes = 0;
  int64_t estimatedSavedBytes = 0;

  const std::string &id() const { return path; }
  bool operator==(const FolderSummary &) const = default;
};

using ReasonCounts = std::map<SkipReason, int64_t>;

struct CompressionPlan {
  std::vector<std::string> roots;
  int64_t minimumAgeDays = 0;
  std::vector<Candidate> candidates;
  std::vector<FolderSummary> folders;
  int64_t allocatedBytes = 0;
  int64_t estimatedSavedBytes = 0;
  int64_t filesExamined = 0;
  ReasonCounts skippedFiles;
  ReasonCounts skippedFolders;
  double duration = 0;
  bool wasCancelled = false;
};

struct FileResult {
  std::string path;
  Outcome outcome = Outcome::skipped;
  std::optional<SkipReason> reason;   // exactly when skipped
  std::optional<std::string> message; // exactly when failed
  int64_t logicalBytes = 0;
  int64_t allocatedBefore = 0;
  int64_t allocatedAfter = 0;
  std::optional<Date> modified;
  // True where the compressed side's size is estimated from samples of its bytes, not measured
  // (the extent tree that holds it is closed to a process without administrator rights);
  // absent where both sizes are measured.
  std::optional<bool> savingEstimated{};

  int64_t savedBytes() const { return allocatedBefore - allocatedAfter; }
  const std::string &id() const { return path; }
  bool operator==(const FileResult &) const = default;
};

struct CompressionRecord {
  struct Entry {
    std::string path;
    int64_t logicalBytes = 0;
    int64_t allocatedBefore = 0;
    int64_t allocatedAfter = 0;
    std::optional<Date> modified;
    std::optional<bool> savingEstimated{}; // as FileResult's

    int64_t savedBytes() const { return allocatedBefore - allocatedAfter; }
    bool operator==(const Entry &) const = default;
  };

  std::string id; // canonical upper-case UUID
  Date date = 0;
  std::vector<Entry> entries;

  int64_t savedBytes() const;
  // The entries' paths in order: what a revert rewrites.
  std::vector<std::string> paths() const;
  bool operator==(const CompressionRecord &) const = default;
};

struct CompressionResult {
  std::vector<FileResult> files;
  double duration = 0;
  bool wasCancelled = false;
  CompressionRecord record;
  // What earlier runs, stopped half-way through a swap, left and this run removed, put back or
  // kept. The notices among them are told by every run until the caller hands them to
  // swapLedger::markTold once it has shown or kept them.
  std::vector<SwapLeftover> leftovers;

  int64_t savedBytes() const;
  std::vector<FileResult> succeeded() const;
  std::vector<FileResult> skipped() const;
  std::vector<FileResult> failed() const;
};

// Reported after each file of a run.
struct Progress {
  int64_t completed = 0;
  int64_t total = 0;
  int64_t savedBytes = 0; // negative when decompression grows files
  std::string path;
};

// Reported during an analysis.
struct AnalysisProgress {
  int64_t filesExamined = 0;
  int64_t candidates = 0;
  int64_t estimatedSavedBytes = 0;
};

// Hashes that combine every field in declaration order; equal values hash equally.
size_t hashValue(const Candidate &value);
size_t hashValue(const FolderSummary &value);
size_t hashValue(const FileResult &value);
size_t hashValue(const CompressionRecord::Entry &value);
size_t hashValue(const CompressionRecord &value);

// JSON forms: keys are the field names, absent optionals are left out, reasons and outcomes are
// their stored names. Reading throws nlohmann::json::exception on a missing or mistyped key, an
// unknown reason or outcome, or an id that is not a UUID.
void to_json(nlohmann::json &json, SkipReason value);
void from_json(const nlohmann::json &json, SkipReason &value);
void to_json(nlohmann::json &json, Outcome value);
void from_json(const nlohmann::json &json, Outcome &value);
void to_json(nlohmann::json &json, const Candidate &value);
void from_json(const nlohmann::json &json, Candidate &value);
void to_json(nlohmann::json &json, const FolderSummary &value);
void from_json(const nlohmann::json &json, FolderSummary &value);
void to_json(nlohmann::json &json, const CompressionPlan &value);
void from_json(const nlohmann::json &json, CompressionPlan &value);
void to_json(nlohmann::json &json, const FileResult &value);
void from_json(const nlohmann::json &json, FileResult &value);
void to_json(nlohmann::json &json, const CompressionRecord::Entry &value);
void from_json(const nlohmann::json &json, CompressionRecord::Entry &value);
void to_json(nlohmann::json &json, const CompressionRecord &value);
void from_json(const nlohmann::json &json, CompressionRecord &value);
void to_json(nlohmann::json &json, const CompressionResult &value);
void from_json(const nlohmann::json &json, CompressionResult &value);

} // namespace baylark::TransparentCompression

template <> struct std::hash<baylark::TransparentCompression::Candidate> {
  size_t operator()(const baylark::TransparentCompression::Candidate &v) const {
    return baylark::TransparentCompression::hashValue(v);
  }
};
template <> struct std::hash<baylark::TransparentCompression::FolderSummary> {
  size_t operator()(const baylark::TransparentCompression::FolderSummary &v) const {
    return baylark::TransparentCompression::hashValue(v);
  }
};
template <> struct std::hash<baylark::TransparentCompression::FileResult> {
  size_t operator()(const baylark::TransparentCompression::FileResult &v) const {
    return baylark::TransparentCompression::hashValue(v);
  }
};
template <> struct std::hash<baylark::TransparentCompression::CompressionRecord::Entry> {
  size_t operator()(const baylark::TransparentCompression::CompressionRecord::Entry &v) const {
    return baylark::TransparentCompression::hashValue(v);
  }
};
template <> struct std::hash<baylark::TransparentCompression::CompressionRecord> {
  size_t operator()(const baylark::TransparentCompression::CompressionRecord &v) const {
    return baylark::TransparentCompression::hashValue(v);
  }
};
