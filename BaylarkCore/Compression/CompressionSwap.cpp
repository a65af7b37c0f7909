#include "CompressionSwap.h"

#include "CompressionChecks.h"
#include "SwapRecipe.h"

#include <cerrno>
#include <cstring>
#include <unistd.h>

namespace baylark::TransparentCompression {

namespace {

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

FileIdentity identityOf(const FileState &state) {
  return {static_cast<uint64_t>(state.device), state.inode};
}

// A name of the held folder, as it is now.
std::optional<FileState> readHeld(const Pending &p, const std::string &path) {
  return FileState::readAt(p.folder->get(), lastPathComponent(path));
}

} // namespace

bool VolumeCache::isSupported(const std::string &path, int64_t device) {
  std::lock_guard guard(lock_);
  const auto known = supported_.find(device);
  if (known != supported_.end())
    return known->second;
  const bool answer = isCompressionVolume(path);
  supported_.emplace(device, answer);
  return answer;
}

int64_t availableBytes(const std::string &path) { return availableBytesAt(path); }

FileResult exchangeBack(const Pending &p, const std::optional<FileState> &copyNow,
                        SkipReason reason, const std::string &notExchanged, RemoveFile removeFile) {
  const int folder = p.folder->get();
  const std::string name = lastPathComponent(p.path), tempName = lastPathComponent(p.temp);
  if (!copyNow || !FileState::isSame(*copyNow, p.newAfterSwap))
    return failed(p, notExchanged);
  if (p.beforeExchange)
    p.beforeExchange(p.path, true);
  if (!held::exchange(folder, tempName, name))
    return failed(p, notExchanged);
  const swapLedger::Look lastSeen{
      {copyNow->device, copyNow->inode}, copyNow->size, copyNow->mtime.sec, copyNow->mtime.nsec};
  if (const auto why = swapLedger::whyCopyStays(folder, tempName, lastSeen.key, lastSeen, p.sha256))
    return failed(p, "the original is back at its path; the new copy (" + *why + ") is kept at " +
                         p.temp);
  // A copy that stays behind is a hidden full-size file: say where it is.
  if (const auto removed = removeFile(folder, tempName, identityOf(*copyNow)); !removed)
    return failed(p, "the original is back at its path; could not remove the new copy (" +
                         removed.error().reason() + "); it is left at " + p.temp);
  return skipped(p, reason);
}

FileResult putOriginalBack(const Pending &p) {
  if (!held::moveNoReplace(p.folder->get(), lastPathComponent(p.temp), p.folder->get(),
                           lastPathComponent(p.path)))
    return failed(p, "file moved during the operation; original kept at " + p.temp);
  return skipped(p, SkipReason::changed);
}

namespace {

FileResult finalizeHeld(const Pending &p, Mode mode, const std::set<FileKey> &openKeys,
                        RemoveFile removeFile) {
  const auto atTemp = readHeld(p, p.temp);
  const auto atPath = readHeld(p, p.path);
  if (!atTemp || atTemp->inode != p.original.inode)
    return failed(p, "the original moved during the operation");
  if (!atPath)
    return putOriginalBack(p);
  const bool open = openKeys.count(FileKey{atTemp->device, atTemp->inode}) > 0;
  if (open || !FileState::isSame(*atTemp, p.oldAfterSwap))
    return exchangeBack(p, atPath, open ? SkipReason::inUse : SkipReason::changed,
                        "file changed during the operation; the original is kept at " + p.temp,
                        removeFile);
  if (const auto removed =
          removeFile(p.folder->get(), lastPathComponent(p.temp), identityOf(p.oldAfterSwap));
      !removed)
    return failed(p, "could not remove the temporary original at " + p.temp + ": " +
                         removed.error().reason());
  const FileState after = readHeld(p, p.path).value_or(*atPath);
  FileResult result =
      resultFor(p, mode == Mode::compress ? Outcome::compressed : Outcome::decompressed);
  result.allocatedBefore = p.original.allocatedBytes();
  result.allocatedAfter = after.allocatedBytes();
  if (const UniqueFd file(openForReadingAt(p.folder->get(), lastPathComponent(p.path)));
      file.get() >= 0)
    estimateUnmeasuredSaving(result, mode, file.get());
  return result;
}

} // namespace

FileResult finalizeSwap(const Pending &p, Mode mode, const std::set<FileKey> &openKeys,
                        RemoveFile removeFile) {
  // The acts stay in the folder held, wherever it went since (or whatever link took its name):
  // the result names the file, and the messages its original, where they stand now.
  const auto movedTo =
      p.road ? swapRecipe::folderMovedFrom(p.folder->get(), *p.road) : std::nullopt;
  if (!movedTo || movedTo->empty())
    return finalizeHeld(p, mode, openKeys, removeFile);
  Pending there = p;
  there.path = *movedTo + "/" + lastPathComponent(p.path);
  there.temp = *movedTo + "/" + lastPathComponent(p.temp);
  return finalizeHeld(there, mode, openKeys, removeFile);
}

} // namespace baylark::TransparentCompression
