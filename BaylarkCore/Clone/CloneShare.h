#pragma once
#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "CloneDedupe.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

// Shares the keeper's extents with `duplicate` in place (FIDEDUPERANGE): the kernel compares
// the bytes under lock, and the duplicate keeps its inode, so its metadata and every descriptor
// open on it stay as they are. Returns the bytes it frees; nothing when the volume refuses the
// call, so that the caller falls back to cloneAndSwap. Throws Abort.
std::optional<uint64_t> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                     const DuplicateFile &duplicate,
                                     const std::optional<std::set<FileKey>> &attachedImages);

// Errors by which a volume or file system says it cannot share in place at all.
bool isRefusal(int error);

// Which of a run's duplicates other processes hold open: one walk of /proc for a block of them,
// taken again for the ones still to come once it is older than `maximumAge` seconds.
class InUseSnapshot {
public:
  explicit InUseSnapshot(CloneSystem &system, double maximumAge = 1.0)
      : system_(system), maximumAge_(maximumAge) {}
  // `upcoming`: the keys of the duplicates still to be processed, this one first.
  bool isOpen(const FileKey &key, const std::set<FileKey> &upcoming);
  int walks() const { return walks_; }

private:
  CloneSystem &system_;
  double maximumAge_;
  std::set<FileKey> covered_, open_;
  double takenAt_ = 0;
  int walks_ = 0;
};

} // namespace baylark::CloneDedupe
