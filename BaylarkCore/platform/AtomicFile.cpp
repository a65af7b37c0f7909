#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>

namespace baylark {

namespace {

// A complete, synced copy of new content beside the file it replaces.
struct StagedFile {
  std::string path, temp;
  bool placed = false;   // renamed into place
  bool swapped = false;  // and the old file now lies at `temp`
  bool replaced = false; // an old file was replaced for good
  ~StagedFile() {
    if (!temp.empty() && (!placed || swapped))
      ::unlink(temp.c_str());
  }
};

int stage(StagedFile &file, const std::string &content, int mode) {
  std::string temp = file.path + ".tmp-XXXXXX";
  UniqueFd fd(::mkostemp(temp.data(), O_CLOEXEC));
  if (fd.fd < 0)
    return errno;
  file.temp = temp;
  if (::fchmod(fd.fd, mode) != 0)
    return errno;
  if (const int error = writeAll(fd.fd, content))
    return error;
  return ::fsync(fd.fd) == 0 ? 0 : errno;
}

// Swaps the new file with the old one, so the old one can go back; a plain rename where there
// is no old regular file or the file system cannot swap.
int place(StagedFile &file) {
  struct stat old {};
  const bool hasOld = ::lstat(file.path.c_str(), &old) == 0;
  if (hasOld && S_ISREG(old.st_mode)) {
    if (::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) ==
        0) {
      file.placed = file.swapped = true;
      return 0;
    }
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return errno;
  }
  if (::rename(file.temp.c_str(), file.path.c_str()) != 0)
    return errno;
  file.placed = true;
  file.replaced = hasOld;
  return 0;
}

void putBack(StagedFile &file) {
  if (file.swapped)
    file.swapped =
        ::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) != 0;
  else if (file.placed && !file.replaced)
    ::unlink(file.path.c_str());
  file.placed = file.swapped;
}

} // namespace

int writeFilesAtomically(const std::vector<std::pair<std::string, std::string>> &files, int mode) {
  std::vector<StagedFile> staged(files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    staged[i].path = files[i].first;
    if (const int error = stage(staged[i], files[i].second, mode))
      return error;
  }
  for (size_t i = 0; i < staged.size(); ++i)
    if (const int error = place(staged[i])) {
      while (i-- > 0)
        putBack(staged[i]);
      return error;
    }
  return 0;
}

int writeFileAtomically(const std::string &path, const std::string &content, int mode) {
  return writeFilesAtomically({{path, content}}, mode);
}

namespace {

// The staged file renamed to its path only where nothing stands there, on a file system without
// such a rename by a hard link, which is never made over anything either.
int placeWhereNoneStands(StagedFile &file) {
  if (::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_NOREPLACE) ==
      0) {
    file.placed = true;
    return 0;
  }
  if (errno == EEXIST)
    return ESTALE;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
    return errno;
  if (::link(file.temp.c_str(), file.path.c_str()) != 0)
    return errno == EEXIST ? ESTALE : errno;
  ::unlink(file.temp.c_str());
  file.temp.clear();
  file.placed = true;
  return 0;
}

// The staged file swapped with the one read, after a look that it is still that one; what the
// swap took out is looked at too, and swapped back when it was not the file read (written in the
// moment between).
int placeOver(StagedFile &file, const FileStamp &read) {
  const auto standing = fileStampAt(file.path);
  struct stat facts {};
  if (!standing || ::lstat(file.path.c_str(), &facts) != 0 || !S_ISREG(facts.st_mode) ||
      *standing != read)
    return ESTALE;
  if (::renameat2(AT_FDCWD, file.temp.c_str(), AT_FDCWD, file.path.c_str(), RENAME_EXCHANGE) != 0) {
    if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP)
      return errno;
    if (::rename(file.temp.c_str(), file.path.c_str()) != 0)
      return errno;
    file.placed = file.replaced = true;
    return 0;
  }
  file.placed = file.swapped = true;
  const auto out = fileStampAt(file.temp);
  // Renamed by the swap: its whole stamp stands only at its own name.
  if (out && out->unwrittenSince(read))
    return 0;
  putBack(file);
  // Never removed as a temp file: what the swap took out is the user's.
  if (file.swapped)
    file.temp.clear();
  return ESTALE;
}

} // namespace

int writeFileInPlaceOf(const std::string &path, const std::string &content, int mode,
                       const std::optional<FileStamp> &read, FileStamp *written) {
  StagedFile file;
  file.path = path;
  if (const int error = stage(file, content, mode))
    return error;
  const auto staged = fileStampAt(file.temp);
  if (const int error = read ? placeOver(file, *read) : placeWhereNoneStands(file))
    return error;
  if (written) {
    const auto placed = fileStampAt(path);
    *written = placed && staged && placed->sameFile(*staged) ? *placed : FileStamp{};
  }
  return 0;
}

namespace {

// A regular file opened for reading without blocking, or -1 with the error of readWholeFile.
int openForReading(const std::string &path, FinalLink link, struct stat *facts, int *error) {
  const int flags =
      O_RDONLY | O_CLOEXEC | O_NONBLOCK | (link == FinalLink::refuse ? O_NOFOLLOW : 0);
  UniqueFd file(::open(path.c_str(), flags));
  if (file.fd < 0) {
    *error = errno;
    return -1;
  }
  if (::fstat(file.fd, facts) != 0) {
    *error = errno;
    return -1;
  }
  if (!S_ISREG(facts->st_mode)) {
    *error = S_ISDIR(facts->st_mode) ? EISDIR : EINVAL;
    return -1;
  }
  const int fd = file.fd;
  file.fd = -1;
  return fd;
}

// Reads to the end, at most maxBytes; 0 or the errno (EFBIG above the limit).
int readToEnd(int fd, size_t maxBytes, bool cut, std::string &content) {
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0)
      return 0;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    if (static_cast<size_t>(n) > maxBytes - content.size()) {
      if (!cut)
        return EFBIG; // grew while read, or a /proc file without a size
      content.append(buffer, maxBytes - content.size());
      return 0;
    }
    content.append(buffer, static_cast<size_t>(n));
  }
}

std::optional<std::string> readRange(const std::string &path, uint64_t offset, int *error,
                                     size_t maxBytes, FinalLink link, bool cut, FileStamp *stamp) {
  int code = 0;
  const auto fail = [&](int failure) -> std::optional<std::string> {
    if (error)
      *error = failure;
    return std::nullopt;
  };
  struct stat facts {};
  UniqueFd file(openForReading(path, link, &facts, &code));
  if (file.fd < 0)
    return fail(code);
  if (static_cast<uint64_t>(facts.st_size) < offset)
    return fail(ERANGE); // shorter than what was read of it before: not the same content
  if (!cut && static_cast<uint64_t>(facts.st_size) > offset &&
      static_cast<uint64_t>(facts.st_size) - offset > maxBytes)
    return fail(EFBIG);
  if (offset > 0 && ::lseek(file.fd, static_cast<off_t>(offset), SEEK_SET) < 0)
    return fail(errno);
  std::string content;
  if (const int failure = readToEnd(file.fd, maxBytes, cut, content))
    return fail(failure);
  if (stamp) {
    *stamp = fileStampOf(facts);
    stamp->size = offset + content.size(); // what was read, even if it grew meanwhile
  }
  return content;
}

} // namespace

FileStamp fileStampOf(const struct stat &facts) {
  return {static_cast<uint64_t>(facts.st_dev), static_cast<uint64_t>(facts.st_ino),
          static_cast<uint64_t>(facts.st_size),
          int64_t(facts.st_mtim.tv_sec) * 1'000'000'000 + facts.st_mtim.tv_nsec,
          int64_t(facts.st_ctim.tv_sec) * 1'000'000'000 + facts.st_ctim.tv_nsec};
}

std::optional<FileStamp> fileStampAt(const std::string &path) {
  struct stat facts {};
  if (::lstat(path.c_str(), &facts) != 0)
    return std::nullopt;
  return fileStampOf(facts);
}

std::optional<std::string> readWholeFile(const std::string &path, int *error, size_t maxBytes,
                                         FinalLink link, FileStamp *stamp) {
  return readRange(path, 0, error, maxBytes, link, false, stamp);
}

std::optional<std::string> readFileFrom(const std::string &path, uint64_t offset, int *error,
                                        size_t maxBytes, FileStamp *stamp) {
  return readRange(path, offset, error, maxBytes, FinalLink::refuse, false, stamp);
}

std::optional<std::string> readFileStart(const std::string &path, size_t maxBytes, int *error,
                                         FinalLink link) {
  return readRange(path, 0, error, maxBytes, link, true, nullptr);
}

int readFileInPieces(const std::string &path, size_t maxBytes, FinalLink link,
                     const std::function<bool(std::string_view piece)> &take) {
  int code = 0;
  struct stat facts {};
  UniqueFd file(openForReading(path, link, &facts, &code));
  if (file.fd < 0)
    return code;
  char buffer[65536];
  for (size_t handed = 0; handed < maxBytes;) {
    const ssize_t n = ::read(file.fd, buffer, std::min(sizeof buffer, maxBytes - handed));
    if (n == 0)
      return 0;
    if (n < 0) {
      if (errno == EINTR)
        continue;
      return errno;
    }
    handed += static_cast<size_t>(n);
    if (!take(std::string_view(buffer, static_cast<size_t>(n))))
      return 0;
  }
  return 0;
}

std::optional<bool> heldOpenForWriting(const std::string &path, FinalLink link,
                                       const FileStamp &read) {
  int code = 0;
  struct stat facts {};
  UniqueFd file(openForReading(path, link, &facts, &code));
  if (file.fd < 0 || !fileStampOf(facts).sameFile(read))
    return std::nullopt;
  // A writer that opens the file in the moment the lease is held breaks it: it is told with a
  // signal ignored unless handled, not SIGIO, which would end the process.
  if (::fcntl(file.fd, F_SETSIG, SIGURG) != 0)
    return std::nullopt;
  if (::fcntl(file.fd, F_SETLEASE, F_RDLCK) == 0) {
    ::fcntl(file.fd, F_SETLEASE, F_UNLCK);
    return false;
  }
  if (errno == EAGAIN)
    return true;
  return std::nullopt;
}

std::string readFailureText(int error) {
  switch (error) {
  case ELOOP:
    return "is a link, which is not followed";
  case EISDIR:
    return "is a folder";
  case EINVAL:
    return "is not a regular file";
  case EFBIG:
    return "is larger than any such file should be";
  default:
    return std::strerror(error);
  }
}

int appendToFile(const std::string &path, std::string_view data, bool sync, int mode,
                 FileStamp *stamp) {
  UniqueFd file(
      ::open(path.c_str(),
             O_WRONLY | O_APPEND | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, mode));
  if (file.fd < 0)
    return errno;
  struct stat facts {};
  if (::fstat(file.fd, &facts) != 0)
    return errno;
  if (!S_ISREG(facts.st_mode))
    return S_ISDIR(facts.st_mode) ? EISDIR : EINVAL;
  if (const int error = writeAll(file.fd, data))
    return error;
  if (sync && ::fsync(file.fd) != 0)
    return errno;
  if (stamp && ::fstat(file.fd, &facts) == 0)
    *stamp = fileStampOf(facts);
  return 0;
}

int removeStoredFile(const std::string &path) {
  return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

AsideNames datedAsideNames(const std::string &path) {
  const time_t now = ::time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  const std::string base = path + ".unreadable-" + stamp;
  return [base](int n) { return n == 1 ? base : base + "-" + std::to_string(n); };
}

namespace {

constexpr int asideAttempts = 1000;

// Renames `from` to the first candidate name `slot` lets it take. 0 or the errno; `taken` gets
// the name.
int renameAside(const std::string &from, const AsideNames &names, AsideSlot slot,
                std::string *taken) {
  int error = EEXIST;
  for (int n = 1; error == EEXIST && n <= asideAttempts; ++n) {
    const std::string aside = names(n);
    struct stat there {};
    const bool replace = slot == AsideSlot::replaceFile && ::lstat(aside.c_str(), &there) == 0 &&
                         !S_ISDIR(there.st_mode);
    error = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, aside.c_str(),
                        replace ? 0 : RENAME_NOREPLACE) == 0
                ? 0
                : errno;
    // A folder being kept aside cannot take the place of a file: it takes the next name.
    if (replace && error == ENOTDIR)
      error = EEXIST;
    if (!error && taken)
      *taken = aside;
  }
  return error;
}

} // namespace

int setAside(const std::string &path, const AsideNames &names, std::string *kept, AsideSlot slot) {
  return renameAside(path, names, slot, kept);
}

int keepEntryAside(const std::string &path, const AsideNames &names, std::string *kept,
                   bool *renamed) {
  if (renamed)
    *renamed = false;
  for (int n = 1; n <= asideAttempts; ++n) {
    const std::string aside = names(n);
    if (::linkat(AT_FDCWD, path.c_str(), AT_FDCWD, aside.c_str(), 0) == 0) {
      if (kept)
        *kept = aside;
      return 0;
    }
    if (errno == EEXIST)
      continue;
    // A folder has no second name; another user's file may not be given one (protected links).
    if (errno != EPERM && errno != EMLINK && errno != EXDEV && errno != EOPNOTSUPP)
      return errno;
    const int error = renameAside(path, names, AsideSlot::keepEach, kept);
    if (renamed)
      *renamed = error == 0;
    return error;
  }
  return EEXIST;
}

int putBackAside(const std::string &aside, const std::string &path) {
  return ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) == 0
             ? 0
             : errno;
}

int keepCopy(const std::string &content, const AsideNames &names, std::string *kept,
             AsideSlot slot) {
  StagedFile staged;
  staged.path = names(1);
  if (const int error = stage(staged, content, 0600))
    return error;
  const int error = renameAside(staged.temp, names, slot, kept);
  staged.placed = error == 0;
  return error;
}

int replaceKeepingAside(const std::string &path, const std::string &content,
                        const AsideNames &names, std::string *kept, int mode, AsideSlot slot) {
  StagedFile staged;
  staged.path = path;
  if (const int error = stage(staged, content, mode))
    return error;
  std::string aside;
  if (const int error = setAside(path, names, &aside, slot); error && error != ENOENT)
    return error;
  if (::renameat2(AT_FDCWD, staged.temp.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE) != 0) {
    const int error = errno;
    if (!aside.empty()) // what was there goes back to its place
      ::renameat2(AT_FDCWD, aside.c_str(), AT_FDCWD, path.c_str(), RENAME_NOREPLACE);
    return error;
  }
  staged.placed = true;
  if (kept)
    *kept = aside;
  return 0;
}

StoredStateLock::StoredStateLock(const std::string &path, bool wait) : fd_(openLockFile(path)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  while (::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
    if (errno != EINTR) {
      error_ = errno;
      return;
    }
}

StoredStateLock::StoredStateLock(const std::string &path, std::chrono::milliseconds wait)
    : fd_(openLockFile(path)) {
  if (fd_ < 0) {
    error_ = errno;
    return;
  }
  const auto deadline = std::chrono::steady_clock::now() + wait;
  constexpr auto poll = std::chrono::milliseconds(10);
  while (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
    if (errno == EINTR)
      continue;
    const auto now = std::chrono::steady_clock::now();
    if (errno != EWOULDBLOCK || now >= deadline) {
      error_ = errno;
      return;
    }
    std::this_thread::sleep_for(
        std::min<std::chrono::steady_clock::duration>(poll, deadline - now));
  }
}

StoredStateLock::~StoredStateLock() {
  if (fd_ >= 0)
    ::close(fd_);
}

int openLockFile(const std::string &path) {
  constexpr int flags = O_RDONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY;
  for (int attempt = 0; attempt < 2; ++attempt) {
    UniqueFd fd(::open(path.c_str(), flags, 0644));
    int error = fd.fd < 0 ? errno : 0;
    struct stat facts {};
    if (!error && ::fstat(fd.fd, &facts) != 0)
      error = errno;
    if (!error && !S_ISREG(facts.st_mode))
      error = S_ISDIR(facts.st_mode) ? EISDIR : EINVAL;
    if (!error) {
      const int held = fd.fd;
      fd.fd = -1;
      return held;
    }
    // Only what can never serve is set aside: a missing folder or a full disk is reported.
    if (error != EACCES && error != ELOOP && error != EISDIR && error != EINVAL && error != ENXIO &&
        error != EPERM) {
      errno = error;
      return -1;
    }
    if (attempt == 1 || setAside(path, datedAsideNames(path), nullptr) != 0) {
      errno = error;
      return -1;
    }
  }
  errno = EIO;
  return -1;
}

} // namespace baylark
