#pragma once
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <unistd.h>
#include <variant>

#include "CompressionContext.h"
#include "HeldActs.h"
#include "ScannedPath.h"
#include "SwapRecipe.h"
#include "SwapRecords.h"
#include "TransparentCompression.h"
#include "platform/FileCompression.h"

namespace baylark::TransparentCompression {

// What a planned file looked like; a file that no longer matches is skipped as changed.
struct Expected {
  int64_t device = 0;
  uint64_t inode = 0;
  int64_t size = 0;
  Date modified = 0;
};

// One file of a run.
struct Item {
  std::string path;
  std::optional<Expected> expected;
  // The road to its folder as the analysis saw it; looked at when the swap starts where none.
  std::optional<ScannedPath> folderRoad{};
};

// Whether each volume of a run can hold compressed files, asked once per device.
class VolumeCache {
public:
  bool isSupported(const std::string &path, int64_t device);

private:
  std::mutex lock_;
  std::map<int64_t, bool> supported_;
};

int64_t availableBytes(const std::string &path);

// A swapped file awaiting its final check: `path` holds the new copy, `temp` the original.
struct Pending {
  int64_t index = 0;
  std::string path;
  std::string temp;
  FileState original;
  FileState oldAfterSwap; // at temp right after the swap
  FileState newAfterSwap; // at path right after the swap
  uint64_t swappedAt = 0; // monotonic nanoseconds
  // The swap's record in the run state; it goes with the last copy of this.
  std::shared_ptr<swapLedger::Record> record;
  // The folder holding both names, held open along its road: every later act happens in it.
  std::shared_ptr<const UniqueFd> folder;
  // Hex digest of the bytes both files held when the copy was made; empty when not known.
  std::string sha256{};
  std::function<void(const std::string &path, bool back)> beforeExchange{}; // Hooks's
  // The road the folder was held along, looked at again for where the file stands at the end;
  // nothing: it is not.
  std::shared_ptr<const ScannedPath> road{};
};

// The one-file step's answer: finished, or swapped and waiting for the final check.
using StepResult = std::variant<FileResult, Pending>;

// The swap's one step after the exchange (swapRecipe::finish), judged against a snapshot of open
// files that started after the swap: keeps it (the original at `temp` is deleted) or reverses
// it. Never throws; a failure's message says where the original is. `removeFile` is a seam for
// tests. Every look and act is relative to the held folder, so a folder renamed meanwhile changes
// nothing; where it moved, or became a link, since it was held along its road (`road`), the
// result names the file where it stands now.
using RemoveFile = Act<Done> (*)(int folder, const std::string &name,
                                 const std::optional<FileIdentity> &expected);
FileResult finalizeSwap(const Pending &pending, Mode mode, const std::set<FileKey> &openKeys,
                        RemoveFile removeFile = held::removeFile);
// Nothing is at the file's path any more: renames the original back, never over a file created
// there meanwhile.
FileResult putOriginalBack(const Pending &pending);

// A file's state as the swap's steps after the exchange compare it.
swapRecipe::FileLook lookOf(const FileState &state);

} // namespace baylark::TransparentCompression
