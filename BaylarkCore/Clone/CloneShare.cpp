#include "CloneShare.h"

#include "CloneInspector.h"
#include "CloneSwap.h"
#include "Uptime.h"

#include <cerrno>
#include <cstring>

namespace baylark::CloneDedupe {

bool isRefusal(int error) { return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL; }

std::optional<uint64_t> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                     const DuplicateFile &duplicate,
                                     const std::optional<std::set<FileKey>> &attachedImages) {
  const ReferenceState reference = checkBeforeReplacing(system, keeper, duplicate, attachedImages);
  const FileStatus &dup = reference.status;
  const auto attributes = cloneAttributes(system, duplicate.path);
  const uint64_t freed =
      attributes && attributes->privateSize ? *attributes->privateSize : dup.blocks * 512;

  const auto answer = system.dedupe(keeper.path, {dup.device, keeper.stamp.inode}, duplicate.path,
                                    {dup.device, dup.inode}, dup.size);
  if (answer.error == ESTALE)
    throw Abort::skip(SkipReason::changed);
  // Before anything was shared a refusal means the volume can't; later, only this range.
  if (isRefusal(answer.error) && answer.deduped == 0)
    return std::nullopt;
  // Made a link, removed or locked since the checks: say so rather than the call's error.
  if (answer.error != 0)
    abortForFailedCall(system, keeper, duplicate, "FIDEDUPERANGE", answer.error);
  // Written to since it was hashed: whatever was shared before the difference stays shared,
  // which changes no byte of either file.
  if (answer.differs)
    throw Abort::skip(SkipReason::contentChanged);
  return freed;
}

bool InUseSnapshot::isOpen(const FileKey &key, const std::set<FileKey> &upcoming) {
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
