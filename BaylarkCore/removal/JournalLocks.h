#pragma once
#include <cerrno>
#include <optional>
#include <string>
#include <sys/file.h>

#include "OperationJournal.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

// The journal's locks between processes, for its store and its acts.
namespace baylark {

// Held across one read, merge and write of the journal's files, against other processes.
class OperationJournal::FileLock {
public:
  // Opening only reads: it makes no folder for the lock.
  FileLock(const std::string &journal, bool wait, bool makeFolder = true) {
    const std::string folder = parentFolder(journal);
    if (makeFolder && !folder.empty() && !paths::makeFolders(folder)) {
      error_ = errno ? errno : EIO;
      return;
    }
    lock_.emplace(journal + ".lock", wait);
    error_ = lock_->error();
  }
  int error() const { return error_; }

private:
  std::optional<StoredStateLock> lock_;
  int error_ = 0;
};

// Held shared by every process while it moves items to the Trash, and exclusively by one that
// settles the intents killed runs left: intents are settled only while nobody is moving.
class OperationJournal::MovingLock {
public:
  explicit MovingLock(const std::string &path) : fd_(openLockFile(path)) {}
  // Without waiting: whether nobody else is moving (any lock held before is given up).
  bool exclusive() { return take(LOCK_EX | LOCK_NB); }
  // Waits while another process settles.
  bool shared() { return take(LOCK_SH); }

private:
  bool take(int operation) {
    if (fd_.get() < 0)
      return false;
    while (::flock(fd_.get(), operation) != 0)
      if (errno != EINTR)
        return false;
    return true;
  }
  UniqueFd fd_;
};

} // namespace baylark
