#include "CloneShare.h"

#include "CloneInspector.h"
#include "CloneSwap.h"
#include "Uptime.h"

#include <cerrno>
#include <cstring>

namespace baylark::CloneDedupe {

bool isRefusal(int error) { return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL; }

std::vector<Sharing> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                  const std::vector<const DuplicateFile *> &duplicates,
                                  const std::optional<std::set<FileKey>> &attachedImages) {
  std::vector<Sharing> sharing(duplicates.size());
  std::vector<size_t> asked;
  std::vector<CloneSystem::Destination> destinations;
  std::vector<uint64_t> freed(duplicates.size());
  for (size_t i = 0; i < duplicates.size(); ++i) {
    const DuplicateFile &duplicate = *duplicates[i];
    try {
      const ReferenceState reference =
          checkBeforeReplacing(system, keeper, duplicate, attachedImages);
      const FileStatus &dup = reference.status;
      const auto attributes = cloneAttributes(system, duplicate.path);
      freed[i] =
          attributes && attributes->privateSize ? *attributes->privateSize : dup.blocks * 512;
      asked.push_back(i);
      destinations.push_back({duplicate.path, {dup.device, dup.inode}});
    } catch (const Abort &abort) {
      sharing[i].abort = abort;
    }
  }
  if (asked.empty())
    return sharing;
  const FileKey keeperKey{destinations.front().key.device, keeper.stamp.inode};
  const auto answers = system.dedupe(keeper.path, keeperKey, destinations, keeper.stamp.size);
  for (size_t k = 0; k < asked.size(); ++k) {
    const size_t i = asked[k];
    const auto &answer = answers[k];
    try {
      if (answer.error == ESTALE)
        throw Abort::skip(SkipReason::changed);
      // Before anything was shared a refusal means the volume can't; later, only this range.
      if (isRefusal(answer.error) && answer.deduped == 0) {
        sharing[i].refused = true;
        continue;
      }
      // Made a link, removed or locked since the checks: say so rather than the call's error.
      if (answer.error != 0)
        abortForFailedCall(system, keeper, *duplicates[i], "FIDEDUPERANGE", answer.error);
      // Written to since it was hashed: whatever was shared before the difference stays shared,
      // which changes no byte of either file.
      if (answer.differs)
        throw Abort::skip(SkipReason::contentChanged);
      sharing[i].freed = freed[i];
    } catch (const Abort &abort) {
      sharing[i].abort = abort;
    }
  }
  return sharing;
}

std::optional<uint64_t> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                     const DuplicateFile &duplicate,
                                     const std::optional<std::set<FileKey>> &attachedImages) {
  const Sharing sharing = shareInPlace(system, keeper, {&duplicate}, attachedImages).front();
  if (sharing.abort)
    throw *sharing.abort;
  return sharing.freed;
}

bool InUseSnapshot::isOpen(const FileKey &key, const std::set<FileKey> &upcoming) {
  std::lock_guard guard(lock_);
  const double now = static_cast<double>(uptimeNanoseconds()) / 1e9;
  if (!covered_.count(key) || now - takenAt_ > maximumAge_) {
    covered_ = upcoming;
    covered_.insert(key);
    open_ = system_.openElsewhere(covered_);
    takenAt_ = now;
    ++walks_;
  }
  return open_.count(key) > 0;
}

} // namespace baylark::CloneDedupe
