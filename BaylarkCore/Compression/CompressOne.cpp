/*
 * Compresses or decompresses one file, either by rewriting its extents in place or by filling a
 * temporary copy beside it and exchanging the two names. After the checks for the mode, rewrite
 * takes the file's state, metadata and digest as the yardstick: the copy must match the digest and
 * metadata, and the original must still have that state before the exchange. The copy's path runs
 * through swapRecipe::run, which calls the steps set up here. A swapped file comes back as
 * Pending, still to be judged, while the other ways out give a FileResult.
 */
#include "CompressOne.h"

#include <cerrno>
#include <cmath>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <sys/stat.h>
#include <unistd.h>

#include "CompressionChecks.h"
#include "CompressionMetadata.h"
#include "HeldActs.h"
#include "Sha256.h"
#include "SwapRecipe.h"
#include "Uptime.h"
#include "platform/FileSystem.h"

namespace baylark::TransparentCompression {

namespace {

// Room that must stay free beyond the expected size of the copy: 67108864 bytes.
constexpr int64_t spaceMargin = 64 * 1024 * 1024;
// One mebibyte, used for hashing as well as for each read of copyContent.
constexpr size_t hashBufferSize = 1 << 20;
constexpr double copierBaseSeconds = 60;
constexpr double copierBytesPerSecond = 20'000'000;

// Builds the results of one item. It holds the item by reference and so must not outlive it; until
// setState is called, results carry no size or modification date.
class Step {
public:
  Step(const Item &item) : item_(item) {}

  FileResult skipped(SkipReason reason) const {
    FileResult result = base(Outcome::skipped);
    result.reason = reason;
    return result;
  }
  FileResult failed(std::string message) const {
    FileResult result = base(Outcome::failed);
    result.message = std::move(message);
    return result;
  }
  FileResult finished(Outcome outcome, int64_t before, int64_t after) const {
    FileResult result = base(outcome);
    result.allocatedBefore = before;
    result.allocatedAfter = after;
    return result;
  }
  void setState(const FileState &state) { state_ = state; }

private:
  FileResult base(Outcome outcome) const {
    FileResult result;
    result.path = item_.path;
    result.outcome = outcome;
    if (state_) {
      result.logicalBytes = state_->size;
      result.modified = state_->mtime.date();
    }
    return result;
  }
  const Item &item_;
  std::optional<FileState> state_;
};

// The dates are compared as floating point seconds, so a gap of up to 10 microseconds counts as
// equal: 4 microseconds apart is the same file, 20 is a changed one. Device, inode and size must
// match exactly.
bool differsFromExpected(const Expected &expected, const FileState &state) {
  return expected.device != state.device || expected.inode != state.inode ||
         expected.size != state.size || std::fabs(expected.modified - state.mtime.date()) > 0.00001;
}

// The first rule that applies gives the reason, so the order matters where several do: a dataless
// file is reported as a cloud file even when it also lacks the compressed flag.
std::optional<SkipReason> decompressChecks(const FileState &state, const Context &context,
                                           const std::string &folder) {
  if (state.flags & datalessFlag)
    return SkipReason::cloudFile;
  if (!(state.flags & compressedFlag))
    return SkipReason::notCompressed;
  if (state.flags & protectedFlagsMask)
    return SkipReason::protectedFlags;
  if (state.flags & trackedFlag)
    return SkipReason::trackedDocument;
  if (state.links >= 2)
    return SkipReason::hardLinked;
  if (state.uid != context.uid)
    return SkipReason::notOwned;
  // Only these two location rules stop a decompression. Any other reason systemRules gives is
  // dropped, so a file whose folder bars compressing can still be decompressed.
  const auto reason = systemRules(folder, context.runningContainers, context.excluded);
  if (reason == SkipReason::excluded || reason == SkipReason::systemLocation)
    return reason;
  return std::nullopt;
}

// Unlike decompressChecks, any reason from systemRules ends it here. Location comes before the
// file's state, and the name is judged last.
std::optional<SkipReason> compressChecks(const FileState &state, const Context &context,
                                         const std::string &path, const std::string &folder) {
  if (auto reason = systemRules(folder, context.runningContainers, context.excluded))
    return reason;
  if (auto reason = precheck(state, context))
    return reason;
  return nameRule(lastPathComponent(path));
}

// Compresses the open file in place; nothing when the volume or the file refuses the call, so
// that the verified copy takes over.
std::optional<FileResult> compressWhereItIs(const Step &step, const std::string &path,
                                            const FileState &state, int fd) {
  // Read before the property is set, so that restoreProperty can put the old value back.
  const auto previous = compressionProperty(fd);
  // Set first: btrfs then keeps compressing the file's later writes with zstd and never marks
  // it incompressible for good. Where it is refused the rewrite still asks for zstd itself.
  const bool propertySet =
      previous != zstdProperty && setCompressionProperty(fd, zstdProperty) == 0;
  // Does nothing when the property was zstd already or could not be set, since nothing was changed
  // then.
  auto restoreProperty = [&] {
    if (propertySet)
      setCompressionProperty(fd, previous);
  };
  if (const int error = compressInPlace(fd)) {
    restoreProperty();
    // A refusal returns nothing, which sends rewrite on to the copy; other errors end the attempt
    // with a result.
    if (refusesInPlace(error))
      return std::nullopt;
    if (error == ENOSPC)
      return step.skipped(SkipReason::insufficientSpace);
    return step.failed("BTRFS_IOC_DEFRAG_RANGE: " + std::string(std::strerror(error)));
  }
  // The rewrite went through the descriptor but this state is read by path, so device and inode
  // must show that both are the same file before their sizes are compared.
  const auto after = FileState::read(path);
  if (!after || after->inode != state.inode || after->device != state.device)
    return step.skipped(SkipReason::changed);
  // Equal is not enough: 8 MiB before and 8 MiB after is not compressible. Where compressed sizes
  // can't be measured, the flag alone decides. Only the property is put back; the extents stay as
  // the rewrite left them.
  if (!(after->flags & compressedFlag) ||
      (canMeasureCompressedSizes() && after->allocatedBytes() >= state.allocatedBytes())) {
    restoreProperty();
    return step.skipped(SkipReason::notCompressible);
  }
  FileResult result =
      step.finished(Outcome::compressed, state.allocatedBytes(), after->allocatedBytes());
  estimateUnmeasuredSaving(result, Mode::compress, fd);
  return result;
}

std::string joined(const std::vector<std::string> &names) {
  std::string text;
  for (const std::string &name : names)
    text += (text.empty() ? "" : ", ") + name;
  return text;
}

// Declared ahead because compressOne and rewriteInPlaceOrSwap call it before its definition.
StepResult rewrite(const Item &item, int64_t index, Mode mode, const Context &context,
                   VolumeCache &volumeCache, const Hooks &hooks, const ContentCopier &copier,
                   bool inPlaceFirst);

} // namespace

std::string settleUnexpectedSwap(int folder, const std::string &path, const std::string &temp,
                                 const FileIdentity &original, const FileIdentity &copy,
                                 const std::string &sha256) {
  return swapRecipe::settleUnexpected(folder, path, temp, original, copy, sha256);
}

// The copy has to be in the file's own folder, because the exchange swaps two names of one folder.
// A path without a folder gets "./" in front.
std::string tempPath(const std::string &path) {
  const std::string folder = parentFolder(path);
  return (folder.empty() ? "." : folder) + "/" +
         swapLedger::newCompressionName(lastPathComponent(path));
}

bool isTemporaryName(const std::string &name) { return swapLedger::isCompressionName(name); }

std::optional<std::string> originalNameOf(const std::string &temporaryName) {
  return swapLedger::compressionOriginalOf(temporaryName);
}

// Reads the whole file by path and returns nothing when opening or reading fails. Callers treat
// that as unreadable or as a mismatch, never as an empty digest.
std::optional<Sha256> sha256OfFile(const std::string &path) {
  UniqueFd fd(openForReadingAt(AT_FDCWD, path));
  if (fd.get() < 0)
    return std::nullopt;
  Sha256Hasher hasher;
  if (!hashAll(hasher, hashBufferSize,
               [&](void *buffer, size_t bytes) { return ::read(fd.get(), buffer, bytes); }))
    return std::nullopt;
  // What was read for the digest is not worth keeping in the page cache.
  ::posix_fadvise(fd.get(), 0, 0, POSIX_FADV_DONTNEED);
  return hasher.digest();
}

// Copies from the current position of both descriptors until the end of `from`, and returns 0 or
// an errno. After an error the target may hold part of the content, so it must not be used.
int copyContent(int from, int to) {
  std::vector<char> buffer(hashBufferSize);
  for (;;) {
    const ssize_t got = ::read(from, buffer.data(), buffer.size());
    // A signal interrupted the read before any byte arrived, so it is simply repeated.
    if (got < 0 && errno == EINTR)
      continue;
    if (got < 0)
      return errno;
    if (got == 0)
      return 0;
    if (const int error = writeAll(to, std::string_view(buffer.data(), static_cast<size_t>(got))))
      return error;
  }
}

// Goes through the copy even where an in-place rewrite would work; the caller chooses how the
// content is copied.
StepResult compressOne(const Item &item, int64_t index, Mode mode, const Context &context,
                       VolumeCache &volumeCache, const Hooks &hooks, const ContentCopier &copier) {
  return rewrite(item, index, mode, context, volumeCache, hooks, copier, false);
}

// The in-place attempt applies to Mode::compress only; a decompression goes straight to the copy
// and the exchange.
StepResult rewriteInPlaceOrSwap(const Item &item, int64_t index, Mode mode, const Context &context,
                                VolumeCache &volumeCache, const Hooks &hooks) {
  return rewrite(item, index, mode, context, volumeCache, hooks, copyContent, true);
}

namespace {

StepResult rewrite(const Item &item, int64_t index, Mode mode, const Context &context,
                   VolumeCache &volumeCache, const Hooks &hooks, const ContentCopier &copier,
                   bool inPlaceFirst) {
  Step step(item);
  const std::string &path = item.path;
  // The snapshot that later steps compare against. The failure branch below reads errno from this
  // call, so no other call may come between them.
  const auto state = FileState::read(path);
  // A planned file gone from its path (or a folder above it renamed away) has changed.
  if (!state)
    return step.skipped(item.expected && (errno == ENOENT || errno == ENOTDIR)
                            ? SkipReason::changed
                            : SkipReason::unreadable);
  // Results made from here on carry the file's size and modification date.
  step.setState(*state);
  if (!state->isRegular())
    return step.skipped(SkipReason::notRegularFile);
  if (item.expected && differsFromExpected(*item.expected, *state))
    return step.skipped(SkipReason::changed);

  const std::string folder = parentFolder(path);
  const auto modeReason = mode == Mode::decompress ? decompressChecks(*state, context, folder)
                                                   : compressChecks(*state, context, path, folder);
  if (modeReason)
    return step.skipped(*modeReason);
  // Matched by device and inode, so the file counts as in use whatever name it was opened by. The
  // set comes with the context and is not refreshed here.
  if (context.openFiles.count(FileKey{state->device, state->inode}))
    return step.skipped(SkipReason::inUse);
  if (!volumeCache.isSupported(path, state->device))
    return step.skipped(SkipReason::unsupportedVolume);
  if (mode == Mode::compress) {
    UniqueFd fd(openForReadingAt(AT_FDCWD, path));
    if (fd.get() < 0)
      return step.skipped(SkipReason::unreadable);
    struct stat opened {};
    // The path was looked up a second time for this open; another inode means the file was
    // replaced since the snapshot.
    if (::fstat(fd.get(), &opened) != 0 || opened.st_ino != state->inode)
      return step.skipped(SkipReason::changed);
    if (auto reason = probe(fd.get(), path, *state, false).reason)
      return step.skipped(*reason);
    // Any result ends the work here, a skip or a failure too; only a refusal falls through to the
    // copy.
    if (inPlaceFirst)
      if (auto done = compressWhereItIs(step, path, *state, fd.get()))
        return *done;
  }

  // A compressed copy is expected to need no more than the original occupies, a decompressed one
  // its full size. With 300 MiB of content in 100 MiB of storage, compressing asks for 164 MiB
  // free and decompressing for 364 MiB.
  const int64_t needed =
      (mode == Mode::compress ? state->allocatedBytes() : state->size) + spaceMargin;
  if (availableBytes(folder.empty() ? "." : folder) < needed)
    return step.skipped(SkipReason::insufficientSpace);
  // Metadata and digest are taken before the copy is made, so that both describe the original and
  // can expose a copy that differs from it.
  const auto metadata = captureMetadata(path);
  if (!metadata)
    return step.skipped(SkipReason::unreadable);
  const auto digest = sha256OfFile(path);
  if (!digest)
    return step.skipped(SkipReason::unreadable);

  // A copy that does not match was made while the file was written to.
  const auto originalChanged = [&] {
    // A file that can't be read any more counts as changed too.
    const auto now = FileState::read(path);
    return !now || !FileState::isSame(*state, *now);
  };
  const std::string sha256 = hexText(*digest);
  std::optional<FileState> copy;
  // The steps capture this function's locals by reference, so they may run only while it does;
  // swapRecipe::run below is called before it returns.
  swapRecipe::Steps<StepResult, FileResult> steps;
  // Turns a fault of the recipe itself into a result. A changed folder or a file saved at the last
  // moment is a skip that keeps the recipe's message; the rest are failures, and the last two
  // kinds share the message at the end.
  steps.stop = [&](const swapRecipe::Fault &fault) {
    const std::string why = std::strerror(fault.error);
    switch (fault.kind) {
    case swapRecipe::Fault::Kind::folderChanged:
    case swapRecipe::Fault::Kind::savedJustBefore: {
      FileResult result = step.skipped(SkipReason::changed);
      result.message = fault.message;
      return result;
    }
    case swapRecipe::Fault::Kind::notRecorded:
      return step.failed(swapRecipe::notRecordedMessage(fault));
    case swapRecipe::Fault::Kind::unexpected:
      return step.failed(fault.message);
    case swapRecipe::Fault::Kind::notRetargeted:
    case swapRecipe::Fault::Kind::notMade:
      break;
    }
    return step.failed("could not create the temporary copy: " + why);
  };
  // Given as a function, so each call asks for a new name.
  steps.names = [&] { return tempPath(path); };
  // Fills the empty temporary file through its open descriptor. Failing to set the intent ends the
  // step, whereas the result of asking for zstd is ignored, so the copy then goes on without that
  // property.
  steps.fill = [&](swapRecipe::Swap &swap) -> baylark::Expected<Done, FileResult> {
    const int to = swap.temporary.fd();
    // The flag must be on the file while it is empty: it decides how the writes are stored.
    if (const int error = setCompressionIntent(to, mode == Mode::compress))
      return step.failed("could not set the compression flag: " +
                         std::string(std::strerror(error)));
    // zstd, not the volume's default algorithm.
    if (mode == Mode::compress)
      setCompressionProperty(to, zstdProperty);
    UniqueFd source(openForReadingAt(AT_FDCWD, path));
    struct stat opened {};
    // The source is opened by path once more, so its inode is checked again before any byte is
    // copied.
    if (source.get() < 0 || ::fstat(source.get(), &opened) != 0 || opened.st_ino != state->inode)
      return step.skipped(SkipReason::changed);
    if (const int error = copier(source.get(), to))
      return step.failed("copy failed: " + std::string(std::strerror(error)));
    return Done{};
  };
  // Cheap tests come first and the full read of the copy last. Where size or content differ,
  // originalChanged separates a file written to meanwhile, which is skipped, from a faulty copy,
  // which is a failure.
  steps.verify = [&](swapRecipe::Swap &swap) -> baylark::Expected<Done, FileResult> {
    const auto &temp = swap.temporary;
    copy = FileState::read(temp.path());
    // The name must still lead to the very file the recipe created, with no second link to it.
    if (!copy || !copy->isRegular() || copy->links != 1 || copy->inode != temp.inode())
      return step.failed("copy missing");
    if (mode == Mode::decompress && (copy->flags & compressedFlag))
      return step.failed("copy is still compressed");
    // The same rule as for the in-place rewrite: the flag must be set and, where measurable, the
    // copy must occupy less than the original.
    if (mode == Mode::compress &&
        (!(copy->flags & compressedFlag) ||
         (canMeasureCompressedSizes() && copy->allocatedBytes() >= state->allocatedBytes())))
      return step.skipped(SkipReason::notCompressible);
    if (copy->size != state->size)
      return originalChanged() ? step.skipped(SkipReason::changed)
                               : step.failed("copy size differs");
    // Read back from the copy itself, so it covers what was stored and not just what the copier
    // was given.
    const auto copyDigest = sha256OfFile(temp.path());
    if (!copyDigest || *copyDigest != *digest)
      return originalChanged() ? step.skipped(SkipReason::changed)
                               : step.failed("copy content differs");
    return Done{};
  };
  // What restoreMetadata reports is not relied on alone: the copy's metadata is captured again and
  // compared, and any difference keeps the original in place, with the names of the differing
  // parts in the message.
  steps.metadata = [&](swapRecipe::Swap &swap) -> baylark::Expected<Done, FileResult> {
    const std::string &temp = swap.temporary.path();
    if (auto message = restoreMetadata(*metadata, temp))
      return step.failed(*message);
    const auto found = captureMetadata(temp);
    if (!found)
      return step.failed("copy metadata unreadable");
    Metadata wanted = *metadata;
    wanted.btime = found->btime; // birth time cannot be set on Linux
    if (const auto names = Metadata::differences(wanted, *found); !names.empty())
      return step.failed("could not preserve: " + joined(names));
    return Done{};
  };
  // Compares the original with the first snapshot once more, since hashing and copying leave time
  // for writes. The hook runs before the look, so a change made by it is noticed.
  steps.recheck = [&](swapRecipe::Swap &) -> baylark::Expected<Done, FileResult> {
    if (hooks.beforeSwap)
      hooks.beforeSwap(path);
    const auto now = FileState::read(path);
    if (!now || !FileState::isSame(*state, *now))
      return step.skipped(SkipReason::changed);
    return Done{};
  };
  // On success the file's name leads to the copy and the temporary name to the original, so no
  // moment passes without a file at the path.
  steps.exchange = [&](swapRecipe::Swap &swap) -> baylark::Expected<Done, FileResult> {
    if (hooks.beforeExchange)
      hooks.beforeExchange(path, false);
    if (const auto exchanged = held::exchange(swap.folderFd(), swap.temporary.name(), swap.name);
        !exchanged)
      // Moved aside or removed this moment, as an editor does to save it anew.
      return originalChanged() ? step.skipped(SkipReason::changed)
                               : step.failed("swap failed: " + exchanged.error().reason());
    return Done{};
  };
  // The states right after the exchange, as the final check compares them.
  std::map<std::string, FileState> seen;
  // Keeps the full state behind each look the recipe takes, by bare name; a later look at the same
  // name replaces the earlier one.
  steps.acts.look = [&seen](int folder,
                            const std::string &name) -> std::optional<swapRecipe::FileLook> {
    // This `state` hides the snapshot of the same name outside the lambda.
    const auto state = FileState::readAt(folder, name);
    if (!state)
      return std::nullopt;
    seen[name] = *state;
    return lookOf(*state);
  };
  // Judged once the run knows which files processes hold (finalizeSwap); the recipe looked at
  // both names just now.
  steps.afterExchange =
      [&](swapRecipe::Exchanged exchanged) -> baylark::Expected<StepResult, FileResult> {
    const uint64_t swappedAt = uptimeNanoseconds();
    // The names have traded files by now: the state seen at the temporary name is the original's,
    // the one at the path is the copy's. Indexing `seen` makes an empty state for a name never
    // looked at, so the recipe has to look at both names before this step.
    return StepResult(Pending{index, path, exchanged.temporary, *state,
                              seen[lastPathComponent(exchanged.temporary)],
                              seen[lastPathComponent(path)], swappedAt, exchanged.record,
                              exchanged.folder, sha256, hooks.beforeExchange, exchanged.road});
  };
  // Every act of the swap happens in the folder the recipe holds, never through a path looked up
  // again: a folder swapped for a link since the analysis is refused. The swap is on record
  // before its temporary file exists, and the file's own identity once it does: a later run
  // then finds whatever a kill leaves, original or copy, settles it without losing a byte and
  // never takes another file for it.
  auto swapped = swapRecipe::run(swapRecipe::Target{path, folder.empty() ? "." : folder,
                                                    item.folderRoad, lookOf(*state), sha256},
                                 steps);
  // The error is already a complete FileResult, made by `stop` or by the step that ended the swap,
  // and is passed on as it is.
  if (!swapped)
    return swapped.error();
  return std::move(swapped).value();
}

} // namespace

} // namespace baylark::TransparentCompression
