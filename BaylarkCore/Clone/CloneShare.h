#pragma once
#include <cstdint>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "CloneDedupe.h"
#include "Expected.h"
#include "platform/CloneSystem.h"

namespace baylark::CloneDedupe {

// What sharing one duplicate in place came to.
struct Sharing {
  std::optional<uint64_t> freed; // shared: the bytes it frees
  std::optional<Abort> abort;    // left as it was, or failed
  bool refused = false;          // the volume refuses the call: cloneAndSwap takes over
};

// Shares the keeper's extents with each of `duplicates` in place (FIDEDUPERANGE, one call per
// range for all of them): the kernel compares the bytes under lock, and a duplicate keeps its
// inode, so its metadata and every descriptor open on it stay as they are. The keeper is checked
// once, each duplicate first (checkDuplicate) and then on the descriptor its sharing goes
// through, which it counts as only while its name still leads there. One answer per duplicate,
// in order.
std::vector<Sharing> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                  const std::vector<const DuplicateFile *> &duplicates,
                                  const std::optional<std::set<FileKey>> &attachedImages);
// The same for one duplicate: the bytes it frees, nothing when the volume refuses the call; or
// why it was left as it was.
Expected<std::optional<uint64_t>, Abort>
shareInPlace(CloneSystem &system, const DuplicateFile &keeper, const DuplicateFile &duplicate,
             const std::optional<std::set<FileKey>> &attachedImages);

// Errors by which a volume or file system says it cannot share in place at all.
bool isRefusal(int error);

// Which of a run's duplicates other processes hold open: one walk of /proc for a block of them,
// taken again for the ones still to come once it is older than `maximumAge` seconds. Safe to
// call from several threads.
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
  std::mutex lock_;
  std::set<FileKey> covered_, open_;
  double takenAt_ = 0;
  int walks_ = 0;
};

} // namespace baylark::CloneDedupe
