#include "CompressionSwap.h"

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

// The original is changed or held open: put it back when the new copy is untouched.
FileResult reverse(const Pending &p, const std::optional<FileState> &now, bool open,
                   RemoveFile removeFile) {
  const std::string kept = "file changed during the operation; the original is kept at " + p.temp;
  if (!now || !FileState::isSame(*now, p.newAfterSwap) ||
      held::exchange(p.folder->get(), lastPathComponent(p.temp), lastPathComponent(p.path)) != 0)
    return failed(p, kept);
  // A copy that stays behind is a hidden full-size file: say where it is.
  if (const int error =
          removeFile(p.folder->get(), lastPathComponent(p.temp), identityOf(p.newAfterSwap)))
    return failed(p, "the original is back at its path; could not remove the new copy (" +
                         std::string(std::strerror(error)) + "); it is left at " + p.temp);
  return skipped(p, open ? SkipReason::inUse : SkipReason::changed);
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

FileResult putOriginalBack(const Pending &p) {
  if (held::moveNoReplace(p.folder->get(), lastPathComponent(p.temp), p.folder->get(),
                          lastPathComponent(p.path)) != 0)
    return failed(p, "file moved during the operation; original kept at " + p.temp);
  return skipped(p, SkipReason::changed);
}

FileResult finalizeSwap(const Pending &p, Mode mode, const std::set<FileKey> &openKeys,
                        RemoveFile removeFile) {
  const auto atTemp = FileState::read(p.temp);
  const auto atPath = FileState::read(p.path);
  if (!atTemp || atTemp->inode != p.original.inode)
    return failed(p, "the original moved during the operation");
  if (!atPath)
    return putOriginalBack(p);
  const bool open = openKeys.count(FileKey{atTemp->device, atTemp->inode}) > 0;
  if (open || !FileState::isSame(*atTemp, p.oldAfterSwap))
    return reverse(p, atPath, open, removeFile);
  if (const int error =
          removeFile(p.folder->get(), lastPathComponent(p.temp), identityOf(p.oldAfterSwap)))
    return failed(p, "could not remove the temporary original at " + p.temp + ": " +
                         std::strerror(error));
  const FileState after = FileState::read(p.path).value_or(*atPath);
  FileResult result =
      resultFor(p, mode == Mode::compress ? Outcome::compressed : Outcome::decompressed);
  result.allocatedBefore = p.original.allocatedBytes();
  result.allocatedAfter = after.allocatedBytes();
  return result;
}

} // namespace baylark::TransparentCompression
