#pragma once
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <utility>
#include <vector>

namespace baylark {

// The one writer of the application's stored state (settings, journal, history, snapshot, the
// files kept aside beside them): every change to those files goes through these calls. A read is
// bounded and never blocks on a FIFO; a write goes to a temp file in the same folder, is synced
// and renamed into place; nothing is ever written through a link.

// Writes the whole content to a temp file beside `path`, syncs it and renames it over `path`,
// so readers see the old file or the new one, never a part. A link at `path` is replaced, never
// followed. Returns 0 or the errno.
int writeFileAtomically(const std::string &path, const std::string &content, int mode = 0600);
// The same for files that belong together: every content is written and synced beside its path
// before any is renamed into place, and a rename that fails puts the ones before it back, so a
// full disk or a failed write leaves all the old files as they were. Returns 0 or the errno.
int writeFilesAtomically(const std::vector<std::pair<std::string, std::string>> &files,
                         int mode = 0600);

enum class FinalLink { refuse, follow };
inline constexpr size_t defaultReadLimit = size_t(16) << 20;

// Which file was read or written: two stamps are equal only for the same file unchanged (a file
// replaced by a rename, or written to, compares unequal).
struct FileStamp {
  uint64_t device = 0;
  uint64_t inode = 0;
  uint64_t size = 0;
  int64_t modified = 0; // nanoseconds since 1970
  // The status change time, as modified: no program can set it back, so a rewrite that puts the
  // old size and modification time back (a sync tool, a restore) still reads as a change.
  int64_t changed = 0;
  bool sameFile(const FileStamp &other) const {
    return device == other.device && inode == other.inode;
  }
  // The same file as `read`, not written since, under whatever name: a rename or a second link
  // may change its status change time, never these. At its own name the whole stamp must agree.
  bool unwrittenSince(const FileStamp &read) const {
    return sameFile(read) && size == read.size && modified == read.modified;
  }
  bool operator==(const FileStamp &) const = default;
};
// The stamp of the entry itself (a link is not followed); nothing (errno set) when missing.
std::optional<FileStamp> fileStampAt(const std::string &path);
// The stamp of what `facts` (stat's, lstat's or fstat's) describes.
FileStamp fileStampOf(const struct stat &facts);

// writeFileAtomically in the place of what a read found at `path`: the file it read (`read`, its
// stamp), or nothing (`read` empty). Right before the rename what stands at `path` is looked at
// again, and a file changed or put there since is never replaced: ESTALE, and nothing is
// written. A file that appears where none stood is never replaced at all. 0 or the errno;
// `written` gets the stamp of the file placed.
int writeFileInPlaceOf(const std::string &path, const std::string &content, int mode,
                       const std::optional<FileStamp> &read, FileStamp *written = nullptr);

// The whole file, or nothing when it cannot be read (errno in *error when given). Only a regular
// file is read, opened without blocking (a FIFO never hangs the caller) and, unless `link` says
// follow, not through a link at its last component. Errors beyond the system's own: ELOOP for
// a link, EISDIR for a folder, EINVAL for any other file that is not regular, EFBIG for a file
// above `maxBytes` (checked while reading: /proc files report no size). `stamp` gets the file
// that was read.
std::optional<std::string> readWholeFile(const std::string &path, int *error = nullptr,
                                         size_t maxBytes = defaultReadLimit,
                                         FinalLink link = FinalLink::refuse,
                                         FileStamp *stamp = nullptr);
// The bytes from `offset` to the end (at most `maxBytes` of them, else EFBIG), on the same terms
// as readWholeFile; the stamp is of the whole file as read.
std::optional<std::string> readFileFrom(const std::string &path, uint64_t offset, int *error,
                                        size_t maxBytes, FileStamp *stamp);
// The first `maxBytes` bytes of a file of any size (what a damaged file still holds), on the same
// terms as readWholeFile otherwise.
std::optional<std::string> readFileStart(const std::string &path, size_t maxBytes, int *error,
                                         FinalLink link = FinalLink::refuse);
// Hands a file of any size to `take` piece by piece, in order, until `take` returns false or
// `maxBytes` were handed, on the same terms as readWholeFile otherwise: what a file too big to
// read whole still holds, read in constant memory. 0 or the errno.
int readFileInPieces(const std::string &path, size_t maxBytes, FinalLink link,
                     const std::function<bool(std::string_view piece)> &take);
// Whether a writer still holds the file that was read (`read`, its stamp) open: another open file
// for writing of it, in this process or any other (a program that truncated it and is still
// writing). Asked of the kernel with a read lease taken and let go at once; nothing where it
// cannot say (a file system without leases, a file of another user, another file at the name).
std::optional<bool> heldOpenForWriting(const std::string &path, FinalLink link,
                                       const FileStamp &read);
// The reason of a failed readWholeFile in words, its own cases included.
std::string readFailureText(int error);

// Appends `data` to a log of stored state in one write, creating it with `mode` when missing;
// only a regular file is appended to, never through a link. With `sync` it is on the disk when
// this returns. 0 or the errno; `stamp` gets the file as it is after the write.
int appendToFile(const std::string &path, std::string_view data, bool sync, int mode = 0600,
                 FileStamp *stamp = nullptr);
// Removes a file of stored state (the entry itself); a missing one is no failure. 0 or the errno.
int removeStoredFile(const std::string &path);

// Names for what is kept aside: the n-th candidate (n from 1) beside the file.
using AsideNames = std::function<std::string(int n)>;
// "<path>.unreadable-<UTC time>", then "-2", "-3"...: the journal's and the lock's form.
AsideNames datedAsideNames(const std::string &path);
// How a candidate name is taken: only while free (every copy is kept), or the first that holds
// no folder, in place of what it holds, so that a copy kept aside again and again stays one
// entry (a folder kept aside is never replaced).
enum class AsideSlot { keepEach, replaceFile };
// Moves the entry at `path` itself (a link is moved, never what it points to) to a candidate
// name, never over anything unless `slot` says so. 0 or the errno (ENOENT: nothing was there);
// `kept` gets the name.
int setAside(const std::string &path, const AsideNames &names, std::string *kept,
             AsideSlot slot = AsideSlot::keepEach);
// Writes `content` as a new file under a candidate name. It is written and synced under a temp
// name first, so a copy that fails (a full disk) leaves nothing behind that claims to hold it. 0
// or the errno; `kept` gets the name.
int keepCopy(const std::string &content, const AsideNames &names, std::string *kept,
             AsideSlot slot = AsideSlot::keepEach);
// Gives the entry at `path` a second name, the first of `names` that is free (never over
// anything), so that whatever then takes its place leaves it whole under that name: a hard link
// of the entry itself (a link stays a link, never what it points to). A folder, or an entry the
// system will not link (another user's), is renamed instead, and `renamed` says so: the name is
// then free. 0 or the errno; `kept` gets the name.
int keepEntryAside(const std::string &path, const AsideNames &names, std::string *kept,
                   bool *renamed = nullptr);
// Renames what keepEntryAside renamed back to `path`, unless something took that name since.
// 0 or the errno.
int putBackAside(const std::string &aside, const std::string &path);
// Puts `content` at `path` in the place of whatever stands there (a folder, a FIFO, a file far
// too big), which is set aside whole under a candidate name, never written through. The content
// is written and synced first, so a failure changes nothing. 0 or the errno; `kept` gets the
// name of what was set aside (empty when nothing stood there).
int replaceKeepingAside(const std::string &path, const std::string &content,
                        const AsideNames &names, std::string *kept, int mode = 0600,
                        AsideSlot slot = AsideSlot::keepEach);

// Held while it lives: the exclusive lock (flock) of a lock file of stored state (openLockFile),
// against other processes' read, change and write of the same files. Without `wait` it is taken
// only when free; with a time, it is waited for that long at most (EWOULDBLOCK after). error()
// is 0 once held, else the errno of opening or taking it.
class StoredStateLock {
public:
  explicit StoredStateLock(const std::string &path, bool wait = true);
  StoredStateLock(const std::string &path, std::chrono::milliseconds wait);
  ~StoredStateLock();
  StoredStateLock(const StoredStateLock &) = delete;
  StoredStateLock &operator=(const StoredStateLock &) = delete;
  int error() const { return error_; }

private:
  int fd_ = -1;
  int error_ = 0;
};

// A lock file of stored state, opened read-only (enough for flock, and open to whoever owns it),
// created 0644 when missing. What stands at its name and cannot serve as one (a file of another
// user that we cannot open, a link, a FIFO, a folder) is set aside under datedAsideNames and a
// fresh lock made. The descriptor, or -1 with errno set.
int openLockFile(const std::string &path);

} // namespace baylark
