/*
 * Decides whether a file of a swap is still the one seen before and whether it may be removed.
 * look takes a snapshot of one name relative to an open folder and unchanged compares two of them;
 * removeIfUnchanged and whyCopyStays both rest on that pair. The content checks open the files by
 * name and read them in blocks, which takes time, so whyCopyStays encloses its slow checks between
 * two looks.
 */
#include "SwapLooks.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <set>
#include <unistd.h>
#include <vector>

#include "HeldActs.h"
#include "Sha256.h"
#include "platform/ProcessSource.h"

namespace baylark::swapLedger {

namespace {

constexpr size_t compareBlock = 1 << 20;

bool sameStamp(const struct statx_timestamp &a, const struct statx_timestamp &b) {
  return a.tv_sec == b.tv_sec && a.tv_nsec == b.tv_nsec;
}

// Repeats short and interrupted reads until the buffer is full, so a result below `bytes` means
// the end of the file, which holdsTheStartOf relies on. An error gives -1, even after some bytes
// were read.
ssize_t readFully(int fd, char *buffer, size_t bytes) {
  size_t got = 0;
  while (got < bytes) {
    const ssize_t n = ::read(fd, buffer + got, bytes - got);
    if (n < 0 && errno == EINTR)
      continue;
    if (n < 0)
      return -1;
    if (n == 0)
      break;
    got += static_cast<size_t>(n);
  }
  return static_cast<ssize_t>(got);
}

} // namespace

std::optional<Seen> look(int folder, const std::string &name) {
  struct statx facts {};
  if (::statx(folder, name.c_str(),
              AT_SYMLINK_NOFOLLOW | AT_NO_AUTOMOUNT | (name.empty() ? AT_EMPTY_PATH : 0),
              STATX_BASIC_STATS | STATX_BTIME, &facts) != 0)
    return std::nullopt;
  Seen seen;
  seen.identity = identityOf(facts);
  seen.mode = facts.stx_mode;
  seen.owner = facts.stx_uid;
  seen.links = facts.stx_nlink;
  seen.size = static_cast<int64_t>(facts.stx_size);
  seen.modified = facts.stx_mtime;
  seen.changed = facts.stx_ctime;
  return seen;
}

bool unchanged(const Seen &a, const Seen &b) {
  return a.key() == b.key() && a.size == b.size && sameStamp(a.modified, b.modified) &&
         sameStamp(a.changed, b.changed);
}

bool isFile(const FileIdentity &recorded, const Seen &seen) {
  return recorded.matches(seen.identity, true);
}

bool holdsTheStartOf(int folder, const std::string &a, const std::string &b, bool whole) {
  UniqueFd first(openForReadingAt(folder, a)), second(openForReadingAt(folder, b));
  struct stat x {
  }, y{};
  if (first.get() < 0 || second.get() < 0 || ::fstat(first.get(), &x) != 0 ||
      ::fstat(second.get(), &y) != 0 || !S_ISREG(x.st_mode) || !S_ISREG(y.st_mode) ||
      (whole ? x.st_size != y.st_size : x.st_size > y.st_size))
    return false;
  std::vector<char> one(compareBlock), two(compareBlock);
  for (;;) {
    const ssize_t n = readFully(first.get(), one.data(), one.size());
    const ssize_t m = readFully(second.get(), two.data(), two.size());
    // With n at least 0, m < n also covers a failed read of the second file. For 1.5 MiB against 2
    // MiB without `whole`, the second pass has half a block against a full one and compares just
    // that half.
    if (n < 0 || m < n || (whole && m != n) ||
        std::memcmp(one.data(), two.data(), static_cast<size_t>(n)) != 0)
      return false;
    // A size that is an exact multiple of the block takes one more pass with n = 0, where `whole`
    // also requires the second file to have ended.
    if (n < static_cast<ssize_t>(one.size()))
      return true;
  }
}

bool sameBytes(int folder, const std::string &a, const std::string &b) {
  return holdsTheStartOf(folder, a, b, true);
}

std::string digestAt(int folder, const std::string &name) {
  UniqueFd file(openForReadingAt(folder, name));
  struct stat facts {};
  if (file.get() < 0 || ::fstat(file.get(), &facts) != 0 || !S_ISREG(facts.st_mode))
    return {};
  Sha256Hasher hasher;
  if (!hashAll(hasher, compareBlock,
               [&](void *buffer, size_t bytes) { return ::read(file.get(), buffer, bytes); }))
    return {};
  return hexText(hasher.digest());
}

bool heldByAnyone(const FileKey &key) {
  const std::set<FileKey> keys{key};
  return !heldElsewhere(LinuxProcessSource(), &keys).empty();
}

int removeIfUnchanged(int folder, const std::string &name, const Seen &seen) {
  // A name that is gone or cannot be looked at counts as changed and gives ESTALE too.
  const auto now = look(folder, name);
  if (!now || !unchanged(seen, *now))
    return ESTALE;
  return errnoOf(held::removeFile(folder, name, seen.identity));
}
std::optional<std::string> whyCopyStays(int folder, const std::string &name, const FileKey &copy,
                                        const std::optional<Look> &lastSeen,
                                        const std::string &sha256) {
  const auto first = look(folder, name);
  if (!first || first->key() != copy || !first->isRegular())
    return "another file stands at its name";
  if (first->links != 1)
    return "it has another name";
  const std::string written = "written to meanwhile";
  // The change time is left out here, because the exchange itself moves it; size and modification
  // time survive a rename.
  if (lastSeen &&
      (first->size != lastSeen->size || first->modified.tv_sec != lastSeen->modifiedSeconds ||
       first->modified.tv_nsec != lastSeen->modifiedNanoseconds))
    return written;
  if (heldByAnyone(copy))
    return "in use";
  // An unreadable file gives an empty digest, which differs from the known one, so the copy stays.
  if (!sha256.empty() && digestAt(folder, name) != sha256)
    return written;
  // Both looks come after the exchange, so here the change time counts as well: a write or a new
  // link made during the search for holders or the hashing shows up.
  const auto last = look(folder, name);
  if (!last || !unchanged(*first, *last))
    return written;
  return std::nullopt;
}

} // namespace baylark::swapLedger
