#include "CloneShare.h"

#include "CloneSwap.h"
#include "Uptime.h"
#include "platform/FileSystem.h"

#include <cerrno>
#include <cstring>

namespace baylark::CloneDedupe {

bool isRefusal(int error) { return error == EOPNOTSUPP || error == ENOTTY || error == EINVAL; }

namespace {

// A duplicate checked and opened: its flags and extents were read on the descriptor that the
// sharing goes through.
struct Opened {
  UniqueFd fd;
  FileKey key;
  uint64_t freed = 0;
};

Expected<Opened, Abort> checkAndOpen(CloneSystem &system, const DuplicateFile &keeper,
                                     const FileStatus &keeperStatus, const DuplicateFile &duplicate,
                                     const std::optional<std::set<FileKey>> &attachedImages) {
  Opened opened;
  const auto reference = checkDuplicate(
      system, keeperStatus, duplicate, attachedImages,
      [&](const FileStatus &dup, uint32_t &flags) -> Expected<bool, Abort> {
        opened.key = {dup.device, dup.inode};
        *opened.fd.slot() = system.openForSharing(duplicate.path, opened.key);
        if (opened.fd.get() < 0 && errno == ESTALE)
          return Abort::skip(SkipReason::changed);
        if (opened.fd.get() < 0)
          return abortForFailedCall(system, keeper, duplicate, "FIDEDUPERANGE", errno);
        return system.flagsOfOpen(opened.fd.get(), flags) == 0;
      });
  if (!reference)
    return reference.error();
  const auto extents = system.extentsOfOpen(opened.fd.get());
  opened.freed = extents ? extents->privateBytes : reference->status.blocks * 512;
  return opened;
}

// What the kernel's answer for one duplicate comes to.
Sharing judge(CloneSystem &system, const DuplicateFile &keeper, const DuplicateFile &duplicate,
              const Opened &opened, const CloneSystem::DedupeAnswer &answer) {
  const auto left = [](Abort abort) { return Sharing{std::nullopt, std::move(abort)}; };
  // The keeper's name no longer leads to the file checked: saved anew since.
  if (answer.error == ESTALE)
    return left(keeperSavedMeanwhile(system, keeper).value_or(Abort::skip(SkipReason::changed)));
  // Before anything was shared a refusal means the volume can't; later, only this range.
  if (isRefusal(answer.error) && answer.deduped == 0)
    return Sharing{std::nullopt, std::nullopt, true};
  // Made a link, removed or locked since the checks: say so rather than the call's error.
  if (answer.error != 0)
    return left(abortForFailedCall(system, keeper, duplicate, "FIDEDUPERANGE", answer.error));
  // Either written to since it was hashed: whatever was shared before the difference stays
  // shared, which changes no byte of either file.
  if (answer.differs)
    return left(
        keeperSavedMeanwhile(system, keeper).value_or(Abort::skip(SkipReason::contentChanged)));
  // The file opened was shared: it counts only while its name still leads to it.
  FileStatus now;
  if (system.status(duplicate.path, now) != 0 || now.device != opened.key.device ||
      now.inode != opened.key.inode)
    return left(Abort::skip(SkipReason::changed));
  return Sharing{opened.freed, std::nullopt, false};
}

} // namespace

std::vector<Sharing> shareInPlace(CloneSystem &system, const DuplicateFile &keeper,
                                  const std::vector<const DuplicateFile *> &duplicates,
                                  const std::optional<std::set<FileKey>> &attachedImages) {
  std::vector<Sharing> sharing(duplicates.size());
  if (duplicates.empty())
    return sharing;
  // One look at the keeper for them all, just before theirs.
  const auto keeperStatus = checkKeeper(system, keeper);
  if (!keeperStatus) {
    for (auto &answer : sharing)
      answer.abort = keeperStatus.error();
    return sharing;
  }
  std::vector<size_t> asked;
  std::vector<Opened> opened;
  for (size_t i = 0; i < duplicates.size(); ++i) {
    auto one = checkAndOpen(system, keeper, *keeperStatus, *duplicates[i], attachedImages);
    if (!one) {
      sharing[i].abort = one.error();
      continue;
    }
    opened.push_back(std::move(one).value());
    asked.push_back(i);
  }
  if (asked.empty())
    return sharing;
  std::vector<CloneSystem::DedupeAnswer> answers(asked.size());
  const UniqueFd source(
      system.openForSharing(keeper.path, {keeperStatus->device, keeperStatus->inode}));
  if (source.get() < 0) {
    const int error = errno;
    for (auto &answer : answers)
      answer.error = error;
  } else {
    std::vector<int> destinations;
    for (const Opened &one : opened)
      destinations.push_back(one.fd.get());
    answers = system.dedupe(source.get(), destinations, keeper.stamp.size);
  }
  for (size_t k = 0; k < asked.size(); ++k)
    sharing[asked[k]] = judge(system, keeper, *duplicates[asked[k]], opened[k], answers[k]);
  return sharing;
}

Expected<std::optional<uint64_t>, Abort>
shareInPlace(CloneSystem &system, const DuplicateFile &keeper, const DuplicateFile &duplicate,
             const std::optional<std::set<FileKey>> &attachedImages) {
  const Sharing sharing = shareInPlace(system, keeper, {&duplicate}, attachedImages).front();
  if (sharing.abort)
    return *sharing.abort;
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
