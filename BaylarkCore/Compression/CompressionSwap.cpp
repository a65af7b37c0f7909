/*
 * Finishes a swapped file by handing its Pending to swapRecipe and turning the answer into a
 * FileResult. finalizeSwap and putOriginalBack take the same path: exchangedOf packs the recorded
 * states, actsFor supplies the file operations, swapRecipe::finish or moveBack does the work, and
 * resultOf translates the Finished it returns. Reads and removals go by a name inside the held
 * folder descriptor rather than by full path. VolumeCache stands apart and shares its answers
 * between threads under a lock.
 */
#include "CompressionSwap.h"

#include "CompressionChecks.h"
#include "SwapRecipe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace baylark::TransparentCompression {

namespace {

// Size and modification time come from the state before the swap, so a skipped or failed file is
// reported as it was originally.
FileResult resultFor(const Pending &p, Outcome outcome) {
  FileResult result;
  result.path = p.path;
  result.outcome = outcome;
  result.logicalBytes = p.original.size;
  result.modified = p.original.mtime.date();
  return result;
}

FileResult skipped(const Pending &p, SkipReason reason) {
  FileResult result = resultFor(p, Outcome::skipped);
  result.reason = reason;
  return result;
}

FileResult failed(const Pending &p, std::string message) {
  FileResult result = resultFor(p, Outcome::failed);
  result.message = std::move(message);
  return result;
}

// The acts after the exchange in the held folder, the files processes hold as `openKeys` tells.
swapRecipe::Acts actsFor(const Pending &p, const std::set<FileKey> &openKeys,
                         RemoveFile removeFile) {
  // Starts from the held acts and replaces some of them. The lambdas keep references to `openKeys`
  // and `p`, so both must outlive the returned acts; the callers here use them within one
  // expression.
  swapRecipe::Acts acts = swapRecipe::Acts::held();
  acts.look = [](int folder, const std::string &name) -> std::optional<swapRecipe::FileLook> {
    const auto state = FileState::readAt(folder, name);
    return state ? std::optional(lookOf(*state)) : std::nullopt;
  };
  acts.removeFile = [removeFile](int folder, const std::string &name, const FileIdentity &file) {
    return errnoOf(removeFile(folder, name, file));
  };
  acts.isOpen = [&openKeys](const FileKey &file) { return openKeys.count(file) > 0; };
  if (p.beforeExchange)
    acts.beforeExchangeBack = [&p] { p.beforeExchange(p.path, true); };
  return acts;
}

swapRecipe::Exchanged exchangedOf(const Pending &p) {
  // The order is positional, and the three looks in the middle have the same type: original, old
  // after the swap, new after the swap. Exchanging two of them would still compile.
  return {p.folder,
          p.road,
          p.record,
          p.path,
          p.temp,
          lookOf(p.original),
          lookOf(p.oldAfterSwap),
          lookOf(p.newAfterSwap),
          p.sha256};
}

// The result of the step after the exchange, in this engine's words.
FileResult resultOf(const Pending &p, const swapRecipe::Finished &finished, Mode mode) {
  using Kind = swapRecipe::Finished::Kind;
  // Only the reported path is changed, and on a copy: `p.path` is still needed below to find the
  // name in the held folder.
  Pending there = p;
  there.path = finished.path;
  const std::string &temp = finished.temporary;
  switch (finished.kind) {
  // Of the cases listed, only this one leaves the switch and goes on to the success result; the
  // others return a skip or a failure.
  case Kind::replaced:
    break;
  case Kind::putBack:
    return skipped(there, finished.inUse ? SkipReason::inUse : SkipReason::changed);
  case Kind::originalGone:
    return failed(there, "the original moved during the operation");
  // A taken name is tested first, then an empty one; what remains is a file that changed. Each
  // message gives the path of the kept original.
  case Kind::originalKept:
    if (finished.nameTaken)
      return failed(there, "another file was put at its path during the operation and stays "
                           "there; the original is kept at " +
                               temp);
    return failed(there,
                  finished.nameWasEmpty
                      ? "file moved during the operation; original kept at " + temp
                      : "file changed during the operation; the original is kept at " + temp);
  case Kind::copyKept:
    return failed(there, "the original is back at its path; the new copy (" + finished.why +
                             ") is kept at " + temp);
  case Kind::copyNotRemoved:
    // A copy that stays behind is a hidden full-size file: say where it is.
    return failed(there, "the original is back at its path; could not remove the new copy (" +
                             finished.why + "); it is left at " + temp);
  case Kind::saveKept:
    return failed(there, "another file was saved at its path during the operation; the original "
                         "is back at its path and that file is kept at " +
                             temp);
  case Kind::notRemoved:
    return failed(there,
                  "could not remove the temporary original at " + temp + ": " + finished.why);
  }
  FileResult result =
      resultFor(there, mode == Mode::compress ? Outcome::compressed : Outcome::decompressed);
  result.allocatedBefore = p.original.allocatedBytes();
  // Read again at the end because the allocation may differ from the one seen right after the
  // swap; that earlier value serves when the file can't be read now.
  const auto after = FileState::readAt(p.folder->get(), lastPathComponent(p.path));
  result.allocatedAfter = after ? after->allocatedBytes() : p.newAfterSwap.allocatedBytes();
  if (const UniqueFd file(openForReadingAt(p.folder->get(), lastPathComponent(p.path)));
      file.get() >= 0)
    estimateUnmeasuredSaving(result, mode, file.get());
  return result;
}

} // namespace

bool VolumeCache::isSupported(const std::string &path, int64_t device) {
  // The lock is held during the volume query too, so threads asking about the same device at once
  // wait for one answer instead of repeating the query. A negative answer is cached as well.
  std::lock_guard guard(lock_);
  const auto known = supported_.find(device);
  if (known != supported_.end())
    return known->second;
  const bool answer = isCompressionVolume(path);
  supported_.emplace(device, answer);
  return answer;
}

int64_t availableBytes(const std::string &path) { return availableBytesAt(path); }

swapRecipe::FileLook lookOf(const FileState &state) {
  // An all-zero birth time counts as unknown and becomes nullopt. Otherwise it is joined into
  // nanoseconds: 2 s and 5 ns give 2000000005.
  return {{state.device, state.inode},
          state.size,
          state.mtime.sec,
          state.mtime.nsec,
          state.ctime.sec,
          state.ctime.nsec,
          state.links,
          state.flags,
          state.btime == FileState::TS{}
              ? std::nullopt
              : std::optional<int64_t>(state.btime.sec * 1'000'000'000 + state.btime.nsec)};
}

FileResult putOriginalBack(const Pending &p) {
  // With an empty set, isOpen answers false for each file, so open files don't affect this path.
  // The mode passed below matters only if the answer is Kind::replaced.
  static const std::set<FileKey> none;
  return resultOf(p, swapRecipe::moveBack(exchangedOf(p), actsFor(p, none, held::removeFile)),
                  Mode::compress);
}

FileResult finalizeSwap(const Pending &p, Mode mode, const std::set<FileKey> &openKeys,
                        RemoveFile removeFile) {
  return resultOf(p, swapRecipe::finish(exchangedOf(p), actsFor(p, openKeys, removeFile)), mode);
}

} // namespace baylark::TransparentCompression
