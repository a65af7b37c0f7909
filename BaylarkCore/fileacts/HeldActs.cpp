/*
 * Carries out file operations relative to a folder descriptor and a single name, so a folder
 * renamed or swapped higher up cannot redirect them. holdFolder turns an absolute path into the
 * first descriptor; openEntry then opens entries below it and serves createFile, makeFolder and
 * removeTree, while replaceFile builds on createFile. Failures come back as the errno of the call,
 * or one chosen here for a refused name or entry. The only state shared between calls is the flag
 * that openat2 is missing.
 */
#include "HeldActs.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>
#include <vector>

#include "platform/Paths.h"

namespace baylark {

std::string ActError::reason() const { return std::strerror(error); }

namespace held {

namespace {

// O_PATH needs no read permission on the folder and gives a descriptor that serves as a base for
// the *at calls, not for listing; removeTreeAt therefore opens with O_RDONLY.
constexpr int heldFolderFlags = O_PATH | O_DIRECTORY;

// Set once the kernel answered that it has no openat2: every open then goes with O_NOFOLLOW.
std::atomic<bool> lacksOpenat2{false};

// Must run straight after the failed call, before another call can overwrite errno.
ActError lastError() { return ActError{errno}; }

Act<Done> doneOr(bool done) {
  if (done)
    return Done{};
  return lastError();
}

} // namespace

bool isOneName(const std::string &name) {
  // A slash would lead through further folders and ".." out of the held one, past what the
  // descriptor guarantees.
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos;
}

Act<UniqueFd> openEntry(int folder, const std::string &name, int flags, mode_t mode) {
  if (!isOneName(name))
    return ActError{EINVAL};
  // Relaxed order is enough: a thread that still reads the old value makes one more call that
  // answers ENOSYS.
  if (!lacksOpenat2.load(std::memory_order_relaxed)) {
    struct open_how how {};
    how.flags = static_cast<uint64_t>(flags | O_NOFOLLOW | O_CLOEXEC);
    // openat2 rejects a mode other than zero with EINVAL when nothing is to be created, so the
    // mode is passed only with O_CREAT.
    how.mode = (flags & O_CREAT) ? mode : 0;
    how.resolve = RESOLVE_NO_SYMLINKS | RESOLVE_NO_MAGICLINKS | RESOLVE_BENEATH;
    const long fd = ::syscall(SYS_openat2, folder, name.c_str(), &how, sizeof how);
    if (fd >= 0)
      return UniqueFd(static_cast<int>(fd));
    // Any other error is the answer for this entry; falling back to openat would try again with
    // weaker rules.
    if (errno != ENOSYS)
      return lastError();
    lacksOpenat2 = true;
  }
  const int fd = ::openat(folder, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC, mode);
  if (fd < 0)
    return lastError();
  return UniqueFd(fd);
}

Act<Done> moveNoReplace(int fromFolder, const std::string &from, int toFolder,
                        const std::string &to) {
  if (!isOneName(from) || !isOneName(to))
    return ActError{EINVAL};
  if (::renameat2(fromFolder, from.c_str(), toFolder, to.c_str(), RENAME_NOREPLACE) == 0)
    return Done{};
  // These two errors can mean that the file system or the kernel lacks the flag, so only they
  // reach the fallback; EEXIST and the rest are final.
  if (errno != EINVAL && errno != ENOSYS)
    return lastError();
  struct stat st {};
  // The name itself is looked at, so even a link to nothing counts as an occupied destination.
  if (::fstatat(toFolder, to.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0)
    return ActError{EEXIST};
  return doneOr(::renameat(fromFolder, from.c_str(), toFolder, to.c_str()) == 0);
}

Act<Done> exchange(int folder, const std::string &first, const std::string &second) {
  if (!isOneName(first) || !isOneName(second))
    return ActError{EINVAL};
  return doneOr(::renameat2(folder, first.c_str(), folder, second.c_str(), RENAME_EXCHANGE) == 0);
}

Act<Done> removeFile(int folder, const std::string &name,
                     const std::optional<FileIdentity> &expected) {
  if (!isOneName(name))
    return ActError{EINVAL};
  if (expected) {
    const auto now = identityAt(folder, name);
    if (!now)
      return lastError();
    // ESTALE tells the caller that a different file now has the name; it is left alone. Without
    // `expected` this check is skipped.
    if (!expected->matches(*now, false))
      return ActError{ESTALE};
  }
  return doneOr(::unlinkat(folder, name.c_str(), 0) == 0);
}

Act<UniqueFd> createFile(int folder, const std::string &name, mode_t mode, int access) {
  // O_EXCL makes an existing entry fail with EEXIST, a link included, so the descriptor is for a
  // file made by this call.
  return openEntry(folder, name, access | O_CREAT | O_EXCL, mode);
}

Act<Done> replaceFile(int folder, const std::string &name, std::string_view content, mode_t mode) {
  if (!isOneName(name))
    return ActError{EINVAL};
  UniqueFd temp;
  std::string tempName;
  // Only EEXIST moves on to the next number. Cutting the name to 200 bytes leaves room under the
  // usual 255-byte limit: with a seven-digit process id the longest is 1 + 200 + 1 + 7 + 1 + 2 + 4
  // = 216.
  for (int attempt = 0; attempt < 100; ++attempt) {
    tempName = "." + name.substr(0, 200) + "." + std::to_string(::getpid()) + "." +
               std::to_string(attempt) + ".tmp";
    auto made = createFile(folder, tempName, mode);
    if (made) {
      temp = std::move(made).value();
      break;
    }
    if (made.error().error != EEXIST)
      return made.error();
  }
  if (temp.fd < 0)
    return ActError{EEXIST};
  // From here `error` keeps the first failure and each later step runs only while it is 0. The
  // content is synced before the rename, so the name is not switched to data that has yet to reach
  // the disk.
  int error = writeAll(temp.fd, content);
  if (error == 0 && ::fsync(temp.fd) != 0)
    error = errno;
  if (error == 0 && ::fchmod(temp.fd, mode) != 0) // the mode as asked, whatever the umask
    error = errno;
  struct stat st {};
  if (error == 0 && ::fstatat(folder, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0 &&
      S_ISDIR(st.st_mode))
    error = EISDIR;
  // The rename replaces a link standing at `name` itself, not the file it points to. Afterwards
  // the temp name is gone, so the unlink below belongs to the failure path alone.
  if (error == 0 && ::renameat(folder, tempName.c_str(), folder, name.c_str()) != 0)
    error = errno;
  if (error == 0)
    return Done{};
  ::unlinkat(folder, tempName.c_str(), 0);
  return ActError{error};
}

Act<UniqueFd> makeFolder(int folder, const std::string &name, mode_t mode) {
  if (!isOneName(name))
    return ActError{EINVAL};
  if (::mkdirat(folder, name.c_str(), mode) != 0)
    return lastError();
  // The new folder is opened by name again, and openEntry refuses a link that may have taken its
  // place meanwhile.
  return openEntry(folder, name, heldFolderFlags);
}

Act<Done> makeLink(int folder, const std::string &name, const std::string &target) {
  if (!isOneName(name))
    return ActError{EINVAL};
  // `target` is stored in the link as given; only `name` has to be a single name.
  return doneOr(::symlinkat(target.c_str(), folder, name.c_str()) == 0);
}

namespace {

// Deeper than a private folder of ours is ever made: a tree past it is left where it is.
constexpr int removeTreeDepth = 64;

// Deletes depth first: the entry is unlinked as a file, and if it proves to be a folder its
// contents go before it. The first failure ends the walk, and what was removed until then stays
// removed.
Act<Done> removeTreeAt(int folder, const std::string &name, int depth) {
  if (!isOneName(name))
    return ActError{EINVAL};
  if (::unlinkat(folder, name.c_str(), 0) == 0)
    return Done{};
  // Linux answers EISDIR when unlink meets a folder; that alone leads on to the listing. Links and
  // files are already gone by the call above.
  if (errno != EISDIR)
    return lastError();
  // The entry first named has depth 0, so a folder at depth 64 is refused, while files at that
  // depth were still unlinked above.
  if (depth >= removeTreeDepth)
    return ActError{ELOOP};
  Act<UniqueFd> opened = openEntry(folder, name, O_RDONLY | O_DIRECTORY);
  if (!opened)
    return opened.error();
  // fdopendir takes over the descriptor it is given, so it gets a duplicate; the original stays as
  // the base for removing the children.
  const int listing = ::dup(opened->fd);
  UniqueDir entries(listing >= 0 ? ::fdopendir(listing) : nullptr);
  if (!entries) {
    if (listing >= 0)
      ::close(listing);
    return lastError();
  }
  // The names are collected before anything is removed, because changing a folder while readdir
  // runs through it leaves open which entries it returns. isOneName also drops "." and "..".
  std::vector<std::string> names;
  while (const dirent *entry = ::readdir(entries.get()))
    if (isOneName(entry->d_name))
      names.emplace_back(entry->d_name);
  for (const std::string &inner : names)
    if (Act<Done> removed = removeTreeAt(opened->fd, inner, depth + 1); !removed)
      return removed;
  return doneOr(::unlinkat(folder, name.c_str(), AT_REMOVEDIR) == 0);
}

} // namespace

Act<Done> removeTree(int folder, const std::string &name) { return removeTreeAt(folder, name, 0); }

namespace {

// A folder above a trusted anchor, taken as written (links and all) and made, with the folders
// above it, where missing.
Act<UniqueFd> holdAbove(const std::string &path) {
  UniqueFd folder(::open(path.c_str(), heldFolderFlags | O_CLOEXEC));
  if (folder.fd >= 0)
    return folder;
  // Only a missing folder is made, by first holding its parent the same way; "/" ends the
  // recursion.
  if (errno != ENOENT || path == "/")
    return lastError();
  auto above = holdAbove(parentFolder(path));
  if (!above)
    return above.error();
  // EEXIST is no failure: another process may have made the folder since the open above, and the
  // second open takes it.
  if (::mkdirat(above->fd, lastPathComponent(path).c_str(), 0700) != 0 && errno != EEXIST)
    return lastError();
  folder = UniqueFd(::open(path.c_str(), heldFolderFlags | O_CLOEXEC));
  if (folder.fd < 0)
    return lastError();
  return folder;
}

} // namespace

Act<UniqueFd> holdFolder(const std::string &given, bool make, std::optional<uid_t> owner) {
  const std::string path(paths::withoutTrailingSlashes(given));
  if (path.empty() || path.front() != '/')
    return ActError{EINVAL};
  // "/" has no parent to make it in. For other paths the last folder is made through its held
  // parent, and one that already exists is accepted.
  if (make && path != "/") {
    auto above = holdAbove(parentFolder(path));
    if (!above)
      return above.error();
    if (::mkdirat(above->fd, lastPathComponent(path).c_str(), 0700) != 0 && errno != EEXIST)
      return lastError();
  }
  // O_NOFOLLOW concerns the last name only; links higher up in the path are followed.
  UniqueFd held(::open(path.c_str(), heldFolderFlags | O_NOFOLLOW | O_CLOEXEC));
  // A link or a file where the folder should be is no folder of ours to use.
  if (held.fd < 0)
    return ActError{errno == ELOOP || errno == ENOTDIR ? EPERM : errno};
  struct stat st {};
  // The owner is read from the held descriptor, not the path, so the folder checked is the one
  // returned.
  if (owner && (::fstat(held.fd, &st) != 0 || st.st_uid != *owner))
    return ActError{EPERM};
  return held;
}

} // namespace held

} // namespace baylark
