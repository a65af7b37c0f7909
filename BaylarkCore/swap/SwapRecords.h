#pragma once
#include <cerrno>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "Expected.h"
#include "SwapLooks.h"
#include "platform/Accounts.h"
#include "platform/FileSystem.h"
#include "platform/VolumeSystem.h"

// The engines' swap fallbacks rewrite a user's file as a hidden temporary file beside it and
// exchange the two names. A run killed half-way leaves the temporary file behind, holding a copy
// or, after the exchange, the user's original with whatever was written to it since. Each such
// swap is recorded in the records' folder before its temporary file is made and forgotten once
// the file is gone, so that a later run knows every leftover of a killed one, whatever its mode
// and owner, and settles it without losing a byte (SwapSettle.h).
namespace baylark::swapLedger {

// The volume a swap's folder lies on: the mount point that showed it, the identity of that
// mount's root there, its file system's type and id (statfs), by which a later run tells the
// volume mounted there again from another one mounted at the same place, of the same device
// number or not.
struct VolumeMark {
  std::string mountPoint;
  FileIdentity root;
  std::string type;
  uint64_t fileSystemId = 0;
  bool operator==(const VolumeMark &) const = default;
  // `now` is this volume: the same root, born at the same time, on a file system of the same
  // id; where either root keeps no birth, only a file system whose id comes from its own UUID
  // (ext2 to ext4, btrfs) tells.
  bool isSameVolume(const VolumeMark &now) const;
};
// The volume of the open folder `folder` as its mount shows it now; nothing where the mount
// cannot be told or is hidden under another.
std::optional<VolumeMark> volumeOf(int folder);
// The volume shown at `mountPoint` now, with the mount's table entry; nothing where there is none.
std::optional<VolumeMark> volumeAt(const std::string &mountPoint, MountEntry *mount = nullptr);

// One swap in flight.
struct Swap {
  std::string folder; // holds both names
  std::string temporaryName;
  std::string originalName;
  FileKey original;   // the user's file before the exchange
  std::string sha256; // hex digest of the bytes the copy holds: the original's when it was read
  // The temporary file itself, once made: no file of another identity is ever removed for it.
  std::optional<FileIdentity> temporary{};
};

// Why a swap cannot be recorded: the errno that stands for it, and in words.
struct Refusal {
  int error = EPERM;
  std::string why;
};

// A swap's record on disk. When the last holder lets it go it is removed, unless the copy or the
// original still stands at the temporary name: then it stays, marked as no longer in flight, so
// that the next run settles or names that file, this process's next run too.
class Record {
public:
  ~Record();
  Record(const Record &) = delete;
  Record &operator=(const Record &) = delete;
  // Names another temporary file (a name taken meanwhile); 0 or errno.
  int retarget(const std::string &temporaryName);
  // Notes the temporary file's own identity once it is made; 0 or errno.
  int noteTemporary(const FileIdentity &made);

private:
  friend std::shared_ptr<Record> record(int folder, const Swap &swap, Refusal *refused);
  Record() = default;
  int write();
  bool leftoverStands() const;
  UniqueFd records_; // the records' folder
  UniqueFd folder_;  // the swap's folder
  std::string name_; // the record's file name there
  Swap swap_;
  FileIdentity folderIdentity_, originalIdentity_;
  std::optional<VolumeMark> volume_;
  int64_t recordedAt_ = 0;
  std::optional<FileIdentity> written_; // the record's file as last written
  bool kept_ = false;
};

// The folder of the records: "swaps" in the application-support folder.
std::string folder();

// The folder of the records held open, once it shows that only this user wrote what it holds:
// reached from "/" without a link, owned by this user and closed to everyone else, below folders
// that only root or this user may change (in a sticky folder such as /tmp only an entry's owner
// may rename it). A folder writable by a group is one of them where `accounts` show the group
// private to this user; where all but the group shadow file (which an ordinary user cannot
// read) shows it, only below a folder of this user's own that no one else may enter, which no
// one else gets past. Made first with `make`. Otherwise why not, with ENOENT when it is absent.
Expected<UniqueFd, Refusal> holdRecords(bool make, const AccountBook &accounts = systemAccounts());

// Writes the record of `swap`, whose names are in `folder` (held open), before its temporary
// file is made; nothing (why in *refused) when it cannot be written, and then the swap must not
// start: the records' folder is not this user's own (EPERM), a name is not of an engine's form
// (EINVAL) or not text (EILSEQ), or the write failed.
std::shared_ptr<Record> record(int folder, const Swap &swap, Refusal *refused = nullptr);
// The same with the swap's folder opened as its path is written.
std::shared_ptr<Record> record(const Swap &swap, Refusal *refused = nullptr);

// What the settling reads of the records.

// A leftover told: when the caller took the notice, the file as it was told, and the swap's copy
// it was told beside ("": another file, or not known).
struct Reported {
  int64_t at = 0; // seconds since 1970
  std::string as;
  std::string beside{};
  bool operator==(const Reported &) const = default;
};

// A record as written.
struct Entry {
  int32_t pid = 0;
  uint64_t started = 0;
  std::string boot;
  int64_t recordedAt = 0; // seconds since 1970 when the swap was recorded; 0: not kept
  bool kept = false;
  FileIdentity folderIdentity, originalIdentity;
  std::optional<VolumeMark> volume{}; // nothing: written before volumes were marked
  Swap swap;
  std::optional<Reported> reported{};
};
std::optional<std::string> recordText(const Entry &entry);
// Nothing for a text no version of the records wrote.
std::optional<Entry> entryFrom(const std::string &text);

bool isRecordName(const std::string &name);
// What a record's own write left when it was cut short, with the writer's pid: the held
// writer's ".<record>.<pid>.<n>.tmp", or "<record>.tmp-XXXXXX" of the writer records had before
// (0: no writer of these is left).
std::optional<int32_t> recordWriteLeftover(const std::string &name);
// A record file this user wrote and no one else may have changed; else why not.
std::optional<std::string> notOwnRecord(const Seen &seen);
// The whole of an open record, within the records' size limit.
std::optional<std::string> readOpen(int fd);

// A record of the records' folder, opened and locked for one run, or why it is not acted on.
struct OpenRecord {
  UniqueFd fd;
  Seen seen;
  std::optional<Entry> entry; // nothing: unreadable
};
// Nothing when it is gone, not this user's own (why in *refused) or locked by another run.
std::optional<OpenRecord> openRecord(int records, const std::string &name, std::string *refused);

} // namespace baylark::swapLedger
