#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

#include "CloneDedupe.h"
#include "platform/CloneSystem.h"
#include "platform/FileSystem.h"

namespace baylark::CloneDedupe {

inline constexpr const char *diskImageExtensions[] = {"dmg", "sparseimage", "img",   "iso",
                                                      "cdr", "asif",        "toast", "udif"};

// What the file system tells of a file's clones. Linux has no clone identifier nor reference
// count: those stay 0 and absent.
struct CloneAttributes {
  std::optional<uint64_t> privateSize;
  uint64_t cloneID = 0;
  bool sharesAllBlocks = false;
  std::optional<int64_t> cloneRefCount;
};

std::optional<CloneAttributes> cloneAttributes(CloneSystem &system, const std::string &path);
// unsupportedVolume (not btrfs, not reflink XFS, or read-only), unreadable, or nothing; then
// `hasNoDataCowFiles`, when given, tells whether a file there may be nodatacow.
std::optional<SkipReason> volumeSkipReason(CloneSystem &system, const std::string &path,
                                           bool *hasNoDataCowFiles = nullptr);
// Files attached as loop devices or swap, by identity; nothing when they can't be listed.
std::optional<std::set<FileKey>> attachedDiskImages(CloneSystem &system);
// With the list of attached images: the file is one of them. Without: its extension is one of
// the disk-image extensions (any letter case).
bool isAttachedDiskImage(const std::string &path, const FileKey &key,
                         const std::optional<std::set<FileKey>> &attached);

struct Inspection {
  struct File {
    DuplicateFile record;
    std::optional<int64_t> refCount;
  };
  struct TooSmall {};
  std::variant<File, SkipReason, TooSmall> value;
};

// Decides whether one candidate may take part and describes it. One per analysis, one thread.
// Candidates of one folder in a row share one open descriptor of the folder and one test of its
// path rules.
class Inspector {
public:
  Inspector(CloneSystem &system, uint64_t minimumBytes, std::vector<std::string> excluding,
            std::function<std::optional<int32_t>(const std::string &)> deviceOverride = {});
  // With the attached disk images listed already (attachedDiskImages), for inspectors that work
  // side by side on parts of one list.
  Inspector(CloneSystem &system, uint64_t minimumBytes, std::vector<std::string> excluding,
            std::function<std::optional<int32_t>(const std::string &)> deviceOverride,
            std::optional<std::set<FileKey>> attachedImages);

  Inspection inspect(const std::string &path);

  // False: records leave privateBytes absent and sharesAllBlocks false, for a caller that reads
  // the clone facts itself later (cloneAttributes), of fewer files.
  bool readsCloneFacts = true;

private:
  // The folder of the candidates now inspected.
  struct Folder {
    std::string path;
    UniqueFd fd; // -1: calls go by the whole path
    std::optional<SkipReason> rule;
    std::string name, parentName;
  };
  void enterFolder(const std::string &path);
  int statusOf(const std::string &path, const std::string &name, FileStatus &status);
  bool isReadable(const std::string &path, const std::string &name);
  bool isLocked(const std::string &path, const FileStatus &status);

  CloneSystem &system_;
  uint64_t minimumBytes_;
  std::vector<std::string> excluding_;
  std::function<std::optional<int32_t>(const std::string &)> deviceOverride_;
  uint32_t uid_;
  struct VolumeVerdict {
    std::optional<SkipReason> reason;
    bool hasNoDataCowFiles = false;
  };
  VolumeVerdict volumeVerdict(const std::string &path);
  std::map<int32_t, VolumeVerdict> volumeOK_;
  std::unordered_map<std::string, bool> folderWritable_;
  std::optional<std::set<FileKey>> attachedImages_;
  Folder folder_;
};

// A date of seconds and nanoseconds as seconds since 1970.
double dateOf(const FileTime &time);

} // namespace baylark::CloneDedupe
