#pragma once
#include <cerrno>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "Expected.h"
#include "HeldActs.h"
#include "ScannedPath.h"
#include "SwapLooks.h"
#include "SwapNames.h"
#include "SwapRecords.h"
#include "platform/FileSystem.h"

// The one way the storage engines swap a user's file for a copy of it: hold the file's folder,
// record the swap, make the copy as a temporary file in that folder, check it, and exchange the
// two names there. What differs between the engines (how the copy is made and checked, how the
// original is looked at again, what follows the exchange) comes in as its steps.
namespace baylark::swapRecipe {

// The temporary file made at `name` in a held folder: its identity, and the descriptor it is
// written through where it was made empty.
struct Made {
  FileIdentity identity;
  UniqueFd fd{};
};
// Makes the temporary file at `name` in `folder`; the errno where it cannot (EEXIST: the name is
// taken, and another is tried).
using Make = std::function<Expected<Made, int>(int folder, const std::string &name)>;
// A new, empty file of mode 0600, never through an existing name or a planted link.
Expected<Made, int> makeEmptyFile(int folder, const std::string &name);
// Removes `name` in `folder` only while it is still the file `made`.
using Remove = std::function<void(int folder, const std::string &name, const FileIdentity &made)>;
void removeHeld(int folder, const std::string &name, const FileIdentity &made);

// The temporary file of one swap: made new, and removed, while it is still the file made, on
// every way out until it is kept.
class Temporary {
public:
  explicit Temporary(Remove remove = removeHeld) : remove_(std::move(remove)) {}
  ~Temporary();
  Temporary(const Temporary &) = delete;
  Temporary &operator=(const Temporary &) = delete;

  // Makes the file in `folder` (held open, the folder of `path`) at the names `names` gives (a
  // path beside `path`; EINVAL for one elsewhere), trying a new one while a name is taken; 0 or
  // errno. `claim` hears each name before the file is made, and a non-zero answer (an errno) ends
  // the attempt.
  int create(int folder, const std::string &path, const std::function<std::string()> &names,
             const std::function<int(const std::string &)> &claim = {},
             const Make &make = makeEmptyFile);
  int fd() const { return fd_.get(); }
  // Its path as the swap's messages name it; it stays known once the file is kept.
  const std::string &path() const { return path_; }
  std::string name() const { return lastPathComponent(path_); }
  uint64_t inode() const { return identity_.inode; }
  const FileIdentity &identity() const { return identity_; }
  // Hands the file over: the result names it, or it holds the original for the final check.
  void keep() { made_ = false; }
  // Closes the file and removes it while it is still the one made.
  void discard();

private:
  Remove remove_;
  int folder_ = -1;
  std::string path_;
  FileIdentity identity_;
  UniqueFd fd_;
  bool made_ = false;
};

// A file of a swap as looked at: what the decisions after the exchange compare.
struct FileLook {
  FileKey key;
  int64_t size = 0;
  int64_t modifiedSeconds = 0, modifiedNanoseconds = 0;
  int64_t changedSeconds = 0, changedNanoseconds = 0;
  uint64_t links = 0;
  uint32_t flags = 0;               // the inode's flags, where the engine reads them
  std::optional<int64_t> born = {}; // nanoseconds since 1970, where the file system keeps it
  bool operator==(const FileLook &) const = default;
  // The same file: an inode number freed is soon given again, a birth never.
  bool isSameFile(const FileLook &other) const {
    return key == other.key && (!born || !other.born || *born == *other.born);
  }
  // The same file with the same bytes as far as a look tells: size, modification time, names.
  bool sameContentAs(const FileLook &other) const {
    return isSameFile(other) && size == other.size && modifiedSeconds == other.modifiedSeconds &&
           modifiedNanoseconds == other.modifiedNanoseconds && links == other.links;
  }
  // Which file it is, its birth included where the look saw one.
  FileIdentity identity() const {
    return {static_cast<uint64_t>(key.device), key.inode, born, false};
  }
  bool is(const FileIdentity &file) const { return file.matches(identity(), true); }
};

// The file a swap replaces.
struct Target {
  std::string path;
  std::string folder; // its folder as the record names it
  // The road to the folder the analysis recorded; looked at when the swap starts where none.
  std::optional<ScannedPath> folderRoad;
  FileLook original;  // the file the path must still name, as the copy was made from it
  std::string sha256; // hex digest of its bytes, which the copy will hold
};

// What the steps after the exchange do to the files and ask of them, all in the held folder: a
// seam for each engine's own file system layer and for tests. `held()` acts through the held
// acts, looks with statx and asks the processes of the system.
struct Acts {
  std::function<std::optional<FileLook>(int folder, const std::string &name)> look;
  // 0 or errno.
  std::function<int(int folder, const std::string &first, const std::string &second)> exchange;
  // Renames, never over a file that stands at `to`; 0 or errno.
  std::function<int(int folder, const std::string &from, const std::string &to)> moveBack;
  // Removes `name` only while it is still the file `file`, its birth included; 0 or errno.
  std::function<int(int folder, const std::string &name, const FileIdentity &file)> removeFile;
  // Some process other than this one holds the file open or mapped.
  std::function<bool(const FileKey &file)> isOpen;
  // Heard just before an exchange that puts the original back.
  std::function<void()> beforeExchangeBack{};
  static Acts held();
};

// A swap just exchanged: the copy at the file's name, the original at the temporary name.
struct Exchanged {
  std::shared_ptr<const UniqueFd> folder;  // the folder held: every act happens in it
  std::shared_ptr<const ScannedPath> road; // the road it was held along; nothing: not known
  std::shared_ptr<swapLedger::Record> record;
  std::string path;      // the file's path as the swap was asked for
  std::string temporary; // the temporary path, in the same folder
  FileLook before;       // the original as the copy was made from it
  FileLook original;     // the original at the temporary name right after the exchange
  FileLook copy;         // the copy at the name right after it
  std::string sha256;    // hex digest of the bytes both held; empty: not known
};

// What the one step after an exchange came to, and where the files stand now.
struct Finished {
  enum class Kind {
    replaced,       // the copy stands at the name; the original is gone
    putBack,        // the original is back at its name; the copy is gone
    originalGone,   // nothing at the temporary name is the original: nothing was touched
    originalKept,   // the original stays at the temporary name, the name holds something else
    copyKept,       // the original is back at its name; the copy stays (`why`)
    copyNotRemoved, // the same, as the copy could not be removed (`why`)
    notRemoved,     // the copy stands at the name; the original could not be removed (`why`)
    saveKept,       // the original is back at its name; a file saved at the name meanwhile stays
                    // at the temporary name, as the original was written to at that moment
  };
  Kind kind = Kind::replaced;
  bool inUse = false;        // put back (or meant to be) as a process held it, else it changed
  bool nameWasEmpty = false; // nothing stood at the name: the original was moved back to it
  bool nameTaken = false;    // another file was put at the name since the exchange: it stays
  std::string why;
  // The file's path and the temporary path where they stand now: in the folder held, wherever
  // it went since the swap held it.
  std::string path, temporary;
};

// The one step after an exchange, for both engines: the original at the temporary name goes only
// as it was left (as the copy was made from it and right after the exchange, with nothing
// holding it) and while the copy stands at the name; otherwise it goes back to its name, and the
// copy goes unless something was written to it through the name meanwhile
// (swapLedger::whyCopyStays). Another file put at the name since is the user's and stays there,
// the original kept at the temporary name beside it (its record names it until the user is
// told), also one the exchange that puts the original back took (putBackASaveTaken). Nothing is
// removed that is not the file looked at, birth included, unwritten since the
// look, and whatever stays is named where it stands.
Finished finish(const Exchanged &exchanged, const Acts &acts = Acts::held());
// Its part for a name left empty: the original is renamed back, never over a file made there
// meanwhile (putBack, or originalKept).
Finished moveBack(const Exchanged &exchanged, const Acts &acts = Acts::held());

// Judges an exchange of the names `from` and `to` in `folder` just made, which was to bring the
// file looked at as `brought` from `from` to `to` and the file `displaced` from `to` to `from`.
// Where `to` holds `brought`, untouched since that look, and `from` holds another file than
// `displaced` (one saved at `to` by a rename just before the exchange), the two are exchanged
// back at once, so that whatever was saved last stands at its name. True when they were.
bool putBackASaveTaken(int folder, const std::string &from, const std::string &to,
                       const FileLook &brought, const FileIdentity &displaced, const Acts &acts);

// After an exchange that did not leave the original (`original`) at `temporary` and the copy
// (`copy`) at `path`, puts right only what the swap itself left in the wrong place: the original
// goes back to a name left empty, or in exchange for the copy that stands there untouched (its
// digest `sha256`, when known); the copy at the temporary name goes where it is untouched
// (whyCopyStays). Another file at the name, or the copy written to through it, is the user's:
// it stays, and the original stays at the temporary name, where its record keeps it named. Says
// where the original is.
std::string settleUnexpected(int folder, const std::string &path, const std::string &temporary,
                             const FileIdentity &original, const FileIdentity &copy,
                             const std::string &sha256 = {}, const Acts &acts = Acts::held());

// Where the recipe itself stops, for the engine to say in its own words.
struct Fault {
  enum class Kind {
    folderChanged, // the folder is not held: `message` says why
    notRecorded,   // the swap's record could not be written: `message` says why, where known
    notRetargeted, // nor moved to another temporary name
    notMade,       // the temporary file could not be made
    unexpected,    // the exchange left other files than its own: `message` says where they are
    // A file saved at the name just before the exchange went to the temporary name: it is back at
    // its name, and the copy is gone (`message` says so). The file changed before the swap.
    savedJustBefore,
  };
  Kind kind;
  int error = 0;
  std::string message{};
};

// After putBackASaveTaken gave a file saved at `path` just before the exchange its name back:
// the copy, looked at as `copy` as it went to the name (its digest `sha256`), stands at
// `temporary` again and goes while it is as it was (savedJustBefore); otherwise it stays there,
// named (unexpected).
Fault dropCopyBesideASave(int folder, const std::string &path, const std::string &temporary,
                          const FileLook &copy, const std::string &sha256, const Acts &acts);

// A swap under way, as the engine's steps see it.
struct Swap {
  explicit Swap(Remove remove) : temporary(std::move(remove)) {}
  std::shared_ptr<const UniqueFd> folder;  // held open along its road: every act happens in it
  std::shared_ptr<const ScannedPath> road; // that road
  std::string name;                        // the file's own name there
  std::shared_ptr<swapLedger::Record> record;
  Temporary temporary;
  int folderFd() const { return folder->get(); }
};

// The engine's parts of a swap, in the order they run: each gives Done or the engine's `Stop`.
template <class Stop> using Step = std::function<Expected<Done, Stop>(Swap &)>;
template <class Result, class Stop> struct Steps {
  std::function<Stop(const Fault &)> stop;
  std::function<std::string()> names; // a new temporary path in the file's folder
  Make make = makeEmptyFile;
  Remove remove = removeHeld;
  Step<Stop> fill;     // makes the copy whole (nothing where `make` made it whole)
  Step<Stop> verify;   // the copy holds the original's bytes
  Step<Stop> metadata; // the copy carries the original's metadata
  Step<Stop> recheck;  // the original is still as it was looked at
  Step<Stop> exchange; // exchanges the two names in the held folder
  // Right after the exchange the temporary file is kept: every file is judged where it stands,
  // through finish, at once or once the engine knows which files processes hold.
  std::function<Expected<Result, Stop>(Exchanged)> afterExchange;
  Acts acts = Acts::held(); // for the look right after the exchange, and to undo it
};

// The folder of the file at `path` held open along `road` (the road to it the analysis recorded;
// looked at now where there is none), while it still holds the file `expected`: a swap acts
// only in that folder. Otherwise why not, in words that follow the path. `walked`, when given,
// gets the road taken.
Expected<UniqueFd, std::string> holdFolderOf(const std::string &path,
                                             const std::optional<ScannedPath> &road,
                                             const FileKey &expected,
                                             ScannedPath *walked = nullptr);

// Why a swap could not be recorded, in a file's words: the ledger's reason, else the errno's.
std::string notRecordedMessage(const Fault &fault);

// Where the folder held as `folder` stands now when it is no longer the one `road` leads to (it
// moved, or became a link, since it was held along that road); nothing while it still is, and
// "" where the place cannot be told. An act that follows tells where the file is, not where it
// was.
std::optional<std::string> folderMovedFrom(int folder, const ScannedPath &road);

// The swap of `target`: the folder held, the swap recorded before its temporary file exists and
// with the file's identity once it does, the engine's steps, and the exchange. Before the
// exchange every way out removes the temporary file (the record then goes with it).
template <class Result, class Stop>
Expected<Result, Stop> run(const Target &target, const Steps<Result, Stop> &steps) {
  ScannedPath road;
  auto holding = holdFolderOf(target.path, target.folderRoad, target.original.key, &road);
  if (!holding)
    return steps.stop({Fault::Kind::folderChanged, 0, holding.error()});
  Swap swap(steps.remove);
  swap.folder = std::make_shared<const UniqueFd>(std::move(holding).value());
  swap.road = std::make_shared<const ScannedPath>(std::move(road));
  swap.name = lastPathComponent(target.path);

  std::optional<Fault::Kind> claimFault;
  std::string refusal; // why the swap could not be recorded
  const auto claim = [&](const std::string &candidate) {
    const std::string name = lastPathComponent(candidate);
    if (swap.record) {
      const int error = swap.record->retarget(name);
      if (error)
        claimFault = Fault::Kind::notRetargeted;
      return error;
    }
    swapLedger::Refusal refused;
    swap.record = swapLedger::record(
        swap.folderFd(), {target.folder, name, swap.name, target.original.key, target.sha256},
        &refused);
    if (swap.record)
      return 0;
    claimFault = Fault::Kind::notRecorded;
    refusal = std::move(refused.why);
    return refused.error ? refused.error : EPERM;
  };
  if (const int error =
          swap.temporary.create(swap.folderFd(), target.path, steps.names, claim, steps.make))
    return steps.stop({claimFault.value_or(Fault::Kind::notMade), error, refusal});
  if (const int error = swap.record->noteTemporary(swap.temporary.identity()))
    return steps.stop({Fault::Kind::notRecorded, error});

  for (const Step<Stop> *step : {&steps.fill, &steps.verify, &steps.metadata, &steps.recheck})
    if (*step)
      if (auto done = (*step)(swap); !done)
        return done.error();
  // The copy as it goes to the name, for the judgement of the exchange.
  const auto whole = steps.acts.look(swap.folderFd(), swap.temporary.name());
  if (steps.exchange)
    if (auto done = steps.exchange(swap); !done)
      return done.error();
  swap.temporary.keep();
  const FileIdentity &made = swap.temporary.identity();
  if (whole && whole->is(made) &&
      putBackASaveTaken(swap.folderFd(), swap.temporary.name(), swap.name, *whole,
                        target.original.identity(), steps.acts))
    return steps.stop(dropCopyBesideASave(swap.folderFd(), target.path, swap.temporary.path(),
                                          *whole, target.sha256, steps.acts));
  // The exchange is judged by what stands at both names now, never by the call's answer alone.
  const auto original = steps.acts.look(swap.folderFd(), swap.temporary.name());
  const auto copy = steps.acts.look(swap.folderFd(), swap.name);
  if (!original || !copy || !original->isSameFile(target.original) || !copy->is(made))
    return steps.stop(
        {Fault::Kind::unexpected, 0,
         settleUnexpected(swap.folderFd(), target.path, swap.temporary.path(),
                          target.original.identity(), made, target.sha256, steps.acts)});
  return steps.afterExchange(Exchanged{swap.folder, swap.road, swap.record, target.path,
                                       swap.temporary.path(), target.original, *original, *copy,
                                       target.sha256});
}

} // namespace baylark::swapRecipe
