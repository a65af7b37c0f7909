#pragma once
#include <atomic>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <shared_mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "LongJob.h"
#include "RemovalGuard.h"
#include "ScannedPath.h"
#include "TrashMover.h"
#include "platform/AtomicFile.h"

namespace baylark {

// The record of every move to the Trash and every tool run, with undo and restore of any Trash
// batch. One instance is shared by every caller. The record is the JSON file (an array of
// batches, oldest recorded first) and, beside it, "<file>.log": one batch or part of a batch per
// line, recorded after the file was last written whole, joined into it by batch id. A Trash batch
// is recorded item by item as it moves and a restore item by item as it brings back, so a crash
// leaves what happened in the record; the whole file is written again (and the log removed) when
// the record is small, when the log has grown to a quarter of the file, or when an earlier write
// failed, so one save costs the same however long the History is.
// Another process may keep the same files (a second instance of the application): every write
// takes the lock file beside them ("<file>.lock", flock) and first reads what the other process
// added since, so neither writes over the other's batches.
// Readers (batches, batch, lastUndoableBatch) never wait for moves, file locks or file writes:
// they only wait while a change already read is applied in memory.
// Before a Trash batch moves anything, its intent (every item it may move, as looked at) is
// synced to "<file>.intents", so a run killed between a move and its record leaves what it
// meant: once no process is moving (a flock on "<file>.moving"), the next opening or batch finds
// each announced item that reached the Trash and records it in its batch, and removes the Trash
// records reserved for items that never arrived. What stands at "<file>.intents" and is no file
// (a folder, a link, a FIFO) would silently turn that off: it is set aside, as an unreadable
// journal or log is, and the user told.
// The journal is three things, each in a file of its own: its codec (the JSON of batches and
// roads, JournalCodec.cpp), its store (the file, the log and their lock, JournalStore.cpp) and
// its acts (the Trash batches, their intents and undo, OperationJournal.cpp).
class OperationJournal {
public:
  struct Item {
    std::string original; // as the caller gave it
    std::string trashed;  // as the mover returned it
    uint64_t bytes = 0;
    std::optional<std::string> restoredTo;
    // The item's (device, inode) and birth time once in the Trash: a restore brings back only
    // that item. Records written before they were kept have none.
    std::optional<FileIdentity> identity{};
    std::optional<int64_t> birthTime{};
    // The road from its anchor to the folder it was moved from, with each folder's identity
    // (birth time included) and owner at the move: a restore goes back only along it (making
    // what is missing) and refuses a folder that changed or belongs to another user. Records
    // written before owners were kept restore only into folders of this user or root; those
    // written before roads were take theirs from home (else "/") on the same terms, with no
    // identity, still never through a link.
    std::optional<ScannedPath> folderRoad{};
    bool operator==(const Item &) const = default;
  };

  struct CommandItem {
    std::string path;
    std::string actionID;
    std::string command;
    uint64_t bytes = 0;
    bool succeeded = false;
    // Ended by the application's quit before it was done: `bytes` is what it had freed by then.
    bool stopped = false;
    bool operator==(const CommandItem &) const = default;
  };

  struct Batch {
    std::string id; // canonical UUID, upper-case
    int64_t date = 0;
    std::vector<Item> items;
    std::optional<std::vector<CommandItem>> commands;
    bool undone = false;

    uint64_t totalBytes() const;
    std::vector<Item> unrestoredItems() const;
  };

  struct Failure {
    std::string path;
    std::string message;
    int error = 0;
    std::string reason{}; // the message without the path, when known
    // The item's road changed since it was looked at (beyond its going away): nothing may try it
    // again by its path, and the place that changed is named.
    bool changedSinceLook = false;
    // The removal guard refused the move, and why.
    std::optional<RemovalGuard::Refusal> refusal{};
  };

  struct Entry {
    std::string path;
    uint64_t bytes = 0;
    // The scan's road to the item: walked again before the move, which then goes through the
    // folder found, never through the path resolved again.
    std::optional<ScannedPath> scanned{};
    // A file that must still be there, unchanged, for this one to go: the original of a
    // duplicate, so the last copy never goes.
    std::optional<ScannedPath> mustStay{};
    // Why a look found no road to it. An entry without a road is refused, never moved by its
    // path (its failure says nothing may try it again so): with this reason where there is one.
    std::optional<ScanDrift> unlooked{};
  };

  // saveError is 0 when the journal file was written, else its errno; the work reported
  // beside it happened either way and is written again with the next change.
  struct TrashOutcome {
    std::optional<Batch> batch;
    std::vector<Failure> failures;
    int saveError = 0;
    // What stood where the intents are kept and was no file of theirs (a folder, a link, a FIFO):
    // where it was set aside, so the user is told; empty when nothing was in the way.
    std::string keptAside{};
  };
  struct CommandOutcome {
    std::optional<Batch> batch;
    int saveError = 0;
  };
  // A refused undo touches nothing and writes nothing; failures and saveError are then empty.
  struct UndoOutcome {
    enum class Status { restored, malformedID, unknownBatch, alreadyUndone };
    Status status = Status::restored;
    std::vector<Failure> failures;
    // Items that came back but whose Trash record stayed behind; the message names the record.
    std::vector<Failure> leftoverRecords;
    int saveError = 0;
  };

  // Far above any real history; a larger file (or a link, a FIFO, a device) is kept aside
  // unread, like any other file the journal cannot read.
  static constexpr size_t readLimit = size_t(256) << 20;

  // Below this size the whole file is written with every batch, so a short History stays one
  // complete file, as earlier versions wrote it.
  static constexpr uint64_t wholeFileBelow = uint64_t(64) << 10;

  // $XDG_DATA_HOME/Baylark/journal.json; the folder is created on the way.
  static std::string defaultFilePath();

  OperationJournal(std::string file, std::shared_ptr<TrashMover> mover);

  // A batch is dated `date` (seconds since 1970 by the wall clock), the caller's time of the
  // removal: the journal reads no clock. A Trash batch's date also bounds the Trash records a
  // killed run of it may have reserved, so it is never later than its first move.
  // Each entry is moved only once `guard` lets its held place go (the mover asks it, just before
  // the move). Once `cancelled` answers yes no further entry moves: a move under way ends, and
  // what moved is recorded and saved as always.
  TrashOutcome recordTrash(int64_t date, const std::vector<Entry> &entries,
                           const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails,
                           const RemovalGuard &guard, const CancelTest &cancelled = {});
  CommandOutcome recordCommands(int64_t date, const std::vector<CommandItem> &commands);
  // What an undo brings back: every item of the batch not back yet, or only those moved from
  // `only`; with `ownPlaceOnly` an item whose place is taken stays in the Trash (a failure with
  // EEXIST) instead of coming back beside what took it.
  // (No member initializers: a default argument of the class's own needs it complete.)
  struct UndoScope {
    std::optional<std::set<std::string>> only; // none: every item
    bool ownPlaceOnly;                         // false when value-initialized
    // Items moved from these places come back into the folder of that road, under their own
    // name: the folder they left, found where it stands now (a project renamed since), never
    // made again where it was.
    std::map<std::string, ScannedPath> into;
  };
  // An item whose road was recorded before roads were kept goes back from `guard`'s home (else
  // "/"), never through a link. Once `cancelled` answers yes no further item comes back; the
  // rest stays in the Trash and in History.
  UndoOutcome undo(const std::string &batchID, const RemovalGuard &guard,
                   const CancelTest &cancelled = {}, const UndoScope &scope = {});

  std::optional<Batch> batch(const std::string &id) const;
  // The last batch recorded that is not undone, whatever its date (a clock that ran ahead once
  // dates a batch in the future; the user's last removal is still the one recorded last).
  std::optional<Batch> lastUndoableBatch() const { return lastUndoableBatch({}); }
  // The same, passing over the batches of `except` (ids in the journal's form).
  std::optional<Batch> lastUndoableBatch(const std::set<std::string> &except) const;
  // In the order they were recorded, in this process or another.
  std::vector<Batch> batches() const;
  // An item with the batch that moved it.
  struct Moved {
    std::string batch;
    Item item;
  };
  // Of each of `originals`, the item recorded last that was moved from it (its restoredTo says
  // where it came back, if it did): what the journal knows of those places. Reads every batch:
  // off the main thread.
  std::map<std::string, Moved> lastItemsFrom(const std::set<std::string> &originals) const;
  // Whether the copy of `item` that the Trash holds may come back: the checks its restore makes
  // just before the move (the mover's record check), for whatever promises that restore. Ok, or
  // why not; ENOENT without `changed`: nothing stands at its name there any more. Blocking.
  TrashResult checkTrashed(const Item &item) const;
  // A batch's id and date: what a list of every batch needs before it reads one of them whole.
  struct Dated {
    std::string id;
    int64_t date = 0;
  };
  // Every batch's, in the order of batches(), without copying their items.
  std::vector<Dated> batchDates() const;
  // Raised by one whenever a batch is recorded or an undo went over one (a refused undo leaves
  // it): a reader of batches() reads again only when it moved. Safe from any thread.
  uint64_t generation() const { return generation_; }

  // Where the journal last kept what it could not read: the file itself when it could not be
  // read at all (a link, a FIFO, far too big), else a copy of it beside it; empty if never.
  std::string keptAsidePath() const;
  // What opening the journal kept aside for the first time (a file kept at an earlier start is
  // not kept again): the path the user is told of once, else empty.
  std::string keptAsideOnOpening() const;
  // The batches of the file that did not decode at start-up (a date written by a newer
  // version, a hand edit). The others are kept; these stay only in the copy kept aside, and the
  // next write leaves them out of the file.
  size_t unreadableBatches() const;
  const std::string &file() const { return file_; }
  const std::string &logFile() const { return log_; }

  // Where a restore puts an item whose place is taken: "<name> (restored)", "(restored 2)", ...
  // before the extension, the name cut at a character so the whole stays within 255 bytes.
  static std::string restoreDestination(const std::string &path, bool isDirectory);
  // The same name chosen in a folder held open.
  static std::string restoreName(int folder, const std::string &name, bool isDirectory);
  static bool isPackageExtension(const std::string &extension);

  // A path that is not valid UTF-8 is written as its repaired text plus its exact bytes under
  // the key with "Bytes" appended; readers without that key still get the text.
  static nlohmann::json toJson(const std::vector<Batch> &batches);
  // Nothing when the text is not a journal as written by toJson.
  static std::optional<std::vector<Batch>> fromJson(const std::string &text);
  // Every batch of the text that decodes, in order; `dropped` counts the others. Nothing when
  // the text is not a JSON array at all.
  static std::optional<std::vector<Batch>> decodeEach(const std::string &text, size_t *dropped);

private:
  class FileLock;
  class MovingLock;
  // What this process last read or wrote of the files: while both are as they were, only the
  // log's new lines need reading.
  struct FilesSeen {
    bool known = false;
    std::optional<FileStamp> file;
    std::optional<FileStamp> log;
    uint64_t logRead = 0;
  };
  enum class Store { part, whole };

  // The rest run under writerLock_. Records `records` (batches whole or in part, joined by id)
  // after what other processes recorded, under the file lock: the log gains them (synced when
  // `store` is whole, and the whole file written when due). 0 or the errno; the change stays in
  // memory either way and is written with the next one.
  int record(const std::vector<Batch> &records, Store store);
  int recordHeld(const std::vector<Batch> &records, Store store);
  // Reads what the files gained since they were last seen; keeps aside what cannot be read.
  // 0 or the errno of keeping it aside (nothing may then be written over it).
  int catchUp(bool opening);
  // Reads both files whole; `mayKeepAside` is false while another process holds the lock.
  int reload(bool opening, bool mayKeepAside);
  int writeWhole();
  bool wholeWriteDue() const;
  // Joins the record into the batches in memory; whether anything was gained.
  bool apply(const Batch &record);
  // 0, or the errno of the rename or the copy; a copy of a text kept aside before is not made
  // again. `made` tells whether anything new was kept.
  int keepFileAside(const std::string &path, const std::string *copyOf, bool *made = nullptr);
  // Moves one entry found again along its road; `folderRoad` gets the road to its folder as the
  // move found it.
  TrashResult moveEntry(const Entry &entry, const RemovalGuard &guard, bool *changed,
                        std::optional<ScannedPath> *folderRoad) const;
  // Syncs the batch's intent before its first move: 0 or the errno. What stands in the intents'
  // place and is no file is set aside first, its new name in `keptAside`.
  int announce(const Batch &batch, const std::vector<Entry> &entries, std::string *keptAside);
  // Settles the intents killed runs left, all but those of the batch `running` (its own). Only
  // while no process is moving: `moving` is held exclusively. What stands in their place and is no
  // file tells nothing to settle: it is set aside, and its new name returned.
  std::string settleIntents(const std::string &running = {});
  // Sets aside what stands at the intents' place: its new name, empty when it could not be.
  std::string setIntentsAside();
  void settleIntent(const Batch &intent);
  void restoreItems(Batch &batch, UndoOutcome &outcome, const std::string &home,
                    const CancelTest &cancelled, const UndoScope &scope,
                    const std::function<void(const Item &)> &restored);
  // Brings one item back; a failure, or nothing with item.restoredTo set.
  std::optional<Failure> restoreItem(Item &item, const std::string &home, bool ownPlaceOnly,
                                     const ScannedPath *into,
                                     std::vector<Failure> &leftoverRecords);

  std::string file_;
  std::string log_;
  std::string intents_;
  std::string moving_;
  std::shared_ptr<TrashMover> mover_;
  // Readers share stateLock_; a writer holds writerLock_ throughout and stateLock_ only while it
  // changes the batches. Only a holder of writerLock_ changes them, so it reads them unlocked.
  mutable std::shared_mutex stateLock_;
  std::mutex writerLock_;
  std::deque<Batch> batches_;
  std::unordered_map<std::string, size_t> positions_;
  FilesSeen seen_;
  bool wholeWriteOwed_ = false;
  std::atomic<uint64_t> generation_{0};
  std::string keptAsidePath_;
  std::string keptAsideOnOpening_;
  size_t unreadableBatches_ = 0;
};

} // namespace baylark
