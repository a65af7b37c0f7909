#pragma once
#include <cerrno>
#include <functional>
#include <memory>
#include <nlohmann/json_fwd.hpp>
#include <optional>
#include <set>
#include <string>
#include <sys/types.h>
#include <vector>

#include "Expected.h"
#include "ScannedPath.h"
#include "platform/ProcessSource.h"

// The engines' swap fallbacks rewrite a user's file as a hidden temporary file beside it and
// exchange the two names. A run killed half-way leaves the temporary file behind, holding a copy
// or, after the exchange, the user's original with whatever was written to it since. Each such
// swap is recorded in the run state folder before its temporary file is made and forgotten once
// the file is gone, so that a later run knows every leftover of a killed one, whatever its mode
// and owner, and settles it without losing a byte.
namespace baylark {

// A leftover a run found, and what it did with it.
struct SwapLeftover {
  enum class Fate { removed, putBack, kept };
  // The temporary name it was found under; for a record not acted on, the record's file or the
  // records' folder.
  std::string path;
  std::string originalPath; // the file it was made for; empty when that is not known
  Fate fate = Fate::kept;
  std::string message; // what was done, or why it stays
  bool operator==(const SwapLeftover &) const = default;
};

// JSON form: the field names as keys, the fate as "removed", "putBack" or "kept". The reader
// throws nlohmann::json::exception on a missing or mistyped key or an unknown fate.
nlohmann::json toJson(const SwapLeftover &leftover);
SwapLeftover swapLeftoverFromJson(const nlohmann::json &json);

namespace swapLedger {

// The engines' temporary names, each in the one form its engine makes: the clone engine's
// ".baylark-clone-" and 8 hexadecimal digits; the compression engine's "." NAME ".baylark-", 1 to 8
// lower-case hexadecimal digits and ".tmp", or ".baylark-" UUID ".tmp" where NAME is too long for
// that. A run acts on no other name, so that a user's file named like one is never taken for it.
inline constexpr const char *clonePrefix = ".baylark-clone-";
std::string newCloneName();
bool isCloneName(const std::string &name);
std::string newCompressionName(const std::string &original);
bool isCompressionName(const std::string &name);
// The name a compression temporary name was made for; nothing for the UUID form.
std::optional<std::string> compressionOriginalOf(const std::string &name);
// `temporary` is a name an engine makes for a file named `original`.
bool isTemporaryNameFor(const std::string &temporary, const std::string &original);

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
  int write() const;
  bool leftoverStands() const;
  UniqueFd records_; // the records' folder
  UniqueFd folder_;  // the swap's folder
  std::string name_; // the record's file name there
  Swap swap_;
  FileIdentity folderIdentity_, originalIdentity_;
  bool kept_ = false;
};

// The folder of the file at `path` held open along `road` (the road to it the analysis recorded;
// looked at now where there is none), while it still holds the file `expected`: a swap acts
// only in that folder. Otherwise why not, in words that follow the path. `walked`, when given,
// gets the road taken.
Expected<UniqueFd, std::string> holdFolderOf(const std::string &path,
                                             const std::optional<ScannedPath> &road,
                                             const FileKey &expected,
                                             ScannedPath *walked = nullptr);

// The folder of the records: "swaps" in the application-support folder.
std::string folder();

// The folder of the records held open, once it shows that only this user wrote what it holds:
// reached from "/" without a link, owned by this user and closed to everyone else, below folders
// that only root or this user may change (writable by no group but this user's private one; in
// a sticky folder such as /tmp only an entry's owner may rename it). Made first with `make`.
// Otherwise why not, with ENOENT when it is absent.
Expected<UniqueFd, Refusal> holdRecords(bool make);

// Writes the record of `swap`, whose names are in `folder` (held open), before its temporary
// file is made; nothing (why in *refused) when it cannot be written, and then the swap must not
// start: the records' folder is not this user's own (EPERM), a name is not of an engine's form
// (EINVAL) or not text (EILSEQ), or the write failed.
std::shared_ptr<Record> record(int folder, const Swap &swap, Refusal *refused = nullptr);
// The same with the swap's folder opened as its path is written.
std::shared_ptr<Record> record(const Swap &swap, Refusal *refused = nullptr);

// After an exchange that put an original back at its name, the copy that stood at that name
// meanwhile stands at `name` in `folder`. Why it must stay: it is not the file `copy` any more or
// has another name, it changed since `lastSeen` (the last look before the exchange back), some
// process holds it, or it no longer holds the bytes of digest `sha256` (when known): what was
// written through the file's name meanwhile is in it. Nothing when it may go.
struct Look {
  FileKey key;
  int64_t size = 0;
  int64_t modifiedSeconds = 0;
  int64_t modifiedNanoseconds = 0;
};
std::optional<std::string> whyCopyStays(int folder, const std::string &name, const FileKey &copy,
                                        const std::optional<Look> &lastSeen,
                                        const std::string &sha256);

// Settles the records of runs that ended without finishing (a record of a live process, this
// one included, is in flight and stays, unless it was left marked as kept). Only records this
// user wrote are read, in a folder of this user's own (holdRecords), and only for temporary names
// of an engine's form; each other record is named as kept and left as it is. For each: a leftover
// that is not the recorded temporary file or the original is left alone; one whose bytes equal
// the file at the name it came from, or that is a copy (whole, untouched, or cut short beside the
// original) is removed; an original whose name is empty goes back to it, as does one whose name
// holds the copy, untouched, after the exchange; anything else stays where it is, and so does its
// record. A leftover some process holds is never removed. What record writes cut short left is
// removed. Returns what was removed, put back or kept.
//
// Two leftovers are told once rather than at every run. An untouched original beside a file
// written to since the exchange holds only the file's state before the swap: it is named with
// the file, then left to the user, and removed `keptOriginalDays` after it was named where it is
// still as it was then. A record whose folder is gone from its volume, mounted, is named and
// forgotten. `now` is seconds since 1970.
inline constexpr int keptOriginalDays = 30;
std::vector<SwapLeftover> settleRecorded(double now);
std::vector<SwapLeftover> settleRecorded();

// Settles the leftovers of `folders` that no record names (made before records were kept):
// files whose name `isTemporary` accepts, in the form a run makes them (a regular file of mode
// 0600 with one name, owned by this user), unchanged since before `runStart` (seconds since
// 1970). Each is removed when no process holds it and its bytes equal those of one of the names
// `originalsOf` gives for it in its folder; otherwise it stays. Returns what was removed or kept;
// nothing is done where the records cannot be read from a folder of this user's own.
std::vector<SwapLeftover> settleUnrecorded(
    const std::set<std::string> &folders,
    const std::function<bool(const std::string &)> &isTemporary,
    const std::function<std::vector<std::string>(const std::string &folder,
                                                 const std::string &name)> &originalsOf,
    double runStart);

} // namespace swapLedger
} // namespace baylark
