#include "OperationJournal.h"
#include "Uuid.h"

#include "IsoDate.h"
#include "StoredJson.h"
#include "Text.h"
#include "Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <functional>
#include <set>
#include <stdio.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "JournalCodec.h"
#include "JournalLocks.h"

// The journal's acts: Trash batches moved along their roads, their intents settled after a kill,
// and their undo. The batches' JSON is in JournalCodec.cpp, the files in JournalStore.cpp.
namespace baylark {

using namespace journalCodec;

namespace {

// What a road ends at: its last step, or the anchor itself.
std::optional<FileIdentity> lastIdentity(const ScannedPath &road) {
  return road.steps.empty() ? road.rootIdentity : road.steps.back().identity;
}

// An item whose folder was renamed while it moved: its Trash record names where the folder went,
// and the journal keeps that one place too, with the road to it where that is the folder the
// item left.
void movedWithItsFolder(OperationJournal::Item &item, const std::string &place,
                        const std::string &home) {
  item.original = place;
  const std::string folder = parentFolder(place);
  const auto looked = ScannedPath::look(ScannedPath::anchorFor(folder, home), folder);
  const auto left = item.folderRoad ? lastIdentity(*item.folderRoad) : std::nullopt;
  const auto now = looked ? lastIdentity(*looked) : std::nullopt;
  if (left && now && left->matches(*now, true))
    item.folderRoad = *looked;
  else
    item.folderRoad.reset();
}

// What a write or read of a stored file met in its place when that is no file: a folder, a link
// (never followed), a FIFO with no reader, or anything else that is not a regular file.
bool standsInTheWay(int error) {
  return error == EISDIR || error == ELOOP || error == EINVAL || error == ENXIO;
}

// Where the item now lies in the Trash: what tells it from a later item of the same name.
void stampTrashed(OperationJournal::Item &item) {
  if (!item.identity)
    item.identity = identityAt(AT_FDCWD, item.trashed);
  if (!item.birthTime)
    item.birthTime = birthTimeAt(AT_FDCWD, item.trashed);
}

TrashResult refused(const std::string &path, int error, std::string reason) {
  TrashResult result;
  result.path = path;
  result.error = error;
  result.message = path + ": " + reason;
  result.reason = std::move(reason);
  return result;
}

// The n-th name (from 1) a restore tries for `name` when its place is taken: "Report
// (restored).pdf", "Report (restored 2).pdf"..., cut at a character so it stays within 255 bytes.
std::string restoredName(const std::string &name, bool isDirectory, uint64_t n) {
  const auto dot = name.find_last_of('.');
  std::optional<std::string> extension;
  // A name ending in a dot has an empty extension: "Report." comes back as "Report (restored).".
  if (dot != std::string::npos && dot > 0)
    extension = name.substr(dot + 1);
  if (isDirectory && extension && !OperationJournal::isPackageExtension(*extension))
    extension.reset(); // an ordinary folder keeps its whole name as the base
  constexpr size_t nameMax = 255;
  const std::string suffix = n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")";
  // An extension that leaves no room for a base is cut with the rest of the name.
  if (extension && extension->size() + 1 + suffix.size() >= nameMax)
    extension.reset();
  const std::string base = extension ? name.substr(0, dot) : name;
  const size_t room = nameMax - suffix.size() - (extension ? extension->size() + 1 : 0);
  std::string candidate = std::string(utf8Prefix(base, room)) + suffix;
  if (extension)
    candidate += "." + *extension;
  return candidate;
}

// Whether the item already stands where a restore would have put it (a restore that ended before
// its record was written): the original path or the "(restored)" names after it that are taken,
// holding the very item that was moved.
std::optional<std::string> alreadyRestoredAt(const OperationJournal::Item &item) {
  if (!item.identity)
    return std::nullopt;
  const auto isTheItem = [&](const std::string &path) {
    const auto now = identityAt(AT_FDCWD, path);
    // The rename back changed its status-change stamp.
    return now && item.identity->matches(*now, true) &&
           (!item.birthTime || birthTimeAt(AT_FDCWD, path) == item.birthTime);
  };
  const std::string original(paths::withoutTrailingSlashes(item.original));
  if (!pathExists(original))
    return std::nullopt;
  if (isTheItem(original))
    return original;
  const std::string parent = parentFolder(original), name = lastPathComponent(original);
  const std::string folder = parent == "/" ? "" : parent;
  for (const bool isDirectory : {false, true})
    for (uint64_t n = 1;; ++n) {
      const std::string candidate = folder + "/" + restoredName(name, isDirectory, n);
      if (!pathExists(candidate))
        break;
      if (isTheItem(candidate))
        return candidate;
    }
  return std::nullopt;
}

} // namespace

uint64_t OperationJournal::Batch::totalBytes() const {
  uint64_t total = 0;
  for (const Item &item : items)
    total += item.bytes;
  if (commands)
    for (const CommandItem &command : *commands)
      if (command.succeeded || command.stopped) // a stopped tool freed what it had done
        total += command.bytes;
  return total;
}

std::vector<OperationJournal::Item> OperationJournal::Batch::unrestoredItems() const {
  std::vector<Item> result;
  for (const Item &item : items)
    if (!item.restoredTo)
      result.push_back(item);
  return result;
}

OperationJournal::TrashOutcome
OperationJournal::recordTrash(int64_t date, const std::vector<Entry> &entries,
                              const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails,
                              const RemovalGuard &guard, const CancelTest &cancelled) {
  TrashOutcome outcome;
  Batch batch{uuid::make(), date, alreadyTrashed, std::nullopt, false};
  for (Item &item : batch.items)
    stampTrashed(item);
  std::lock_guard writer(writerLock_);
  // Recorded as it goes, so that a crash leaves every item that reached the Trash in History.
  const auto recordPart = [&](std::vector<Item> items) {
    record({Batch{batch.id, batch.date, std::move(items), std::nullopt, false}}, Store::part);
  };
  if (!batch.items.empty())
    recordPart(batch.items);
  // What killed runs left is settled first; then this batch moves beside other processes'.
  std::optional<MovingLock> moving;
  if (!entries.empty()) {
    paths::makeFolders(parentFolder(file_)); // a failure shows when the journal is written
    moving.emplace(moving_);
    if (moving->exclusive() && fileStampAt(intents_))
      outcome.keptAside = settleIntents();
    moving->shared();
    // A batch that cannot announce still moves, as before.
    std::string kept;
    announce(batch, entries, &kept);
    if (!kept.empty())
      outcome.keptAside = kept;
  }
  for (size_t i = 0; i < entries.size() && !cancelRequested(cancelled); ++i) {
    const Entry &entry = entries[i];
    bool changed = false;
    std::optional<ScannedPath> folderRoad;
    const TrashResult moved = moveEntry(entry, guard, &changed, &folderRoad);
    if (moved.ok()) {
      Item item{entry.path, moved.path, entry.bytes, std::nullopt, moved.identity};
      if (moved.identity && moved.identity->born && !moved.identity->bornIsChange)
        item.birthTime = moved.identity->born;
      item.folderRoad = std::move(folderRoad);
      if (!moved.movedFrom.empty())
        movedWithItsFolder(item, moved.movedFrom, guard.home());
      stampTrashed(item);
      batch.items.push_back(item);
      recordPart({std::move(item)});
      continue;
    }
    outcome.failures.push_back(
        {entry.path, moved.message, moved.error, moved.reason, changed, moved.refusal});
    if (i == 0 && stopIfFirstFails)
      break;
  }
  const std::string id = batch.id;
  if (!batch.items.empty()) {
    // The end of the batch: its record synced to the disk (every part is in it already).
    outcome.saveError = record({Batch{id, batch.date, {}, std::nullopt, false}}, Store::whole);
    ++generation_;
    outcome.batch = std::move(batch);
  }
  // This batch's intent is fulfilled: it goes, with any other left, once nobody else moves.
  if (moving && moving->exclusive())
    settleIntents(id);
  return outcome;
}

int OperationJournal::announce(const Batch &batch, const std::vector<Entry> &entries,
                               std::string *keptAside) {
  Batch intent{batch.id, batch.date, {}, std::nullopt, false};
  for (const Entry &entry : entries) {
    const auto identity = entry.scanned ? lastIdentity(*entry.scanned) : std::nullopt;
    if (!identity)
      continue;
    Item item{entry.path, {}, entry.bytes, std::nullopt, identity};
    item.folderRoad = entry.scanned->folder();
    intent.items.push_back(std::move(item));
  }
  if (intent.items.empty())
    return 0;
  const auto line = logLine(intent);
  if (!line)
    return EILSEQ;
  const int error = appendToFile(intents_, *line, true);
  if (!standsInTheWay(error))
    return error;
  *keptAside = setIntentsAside();
  return keptAside->empty() ? error : appendToFile(intents_, *line, true);
}

std::string OperationJournal::settleIntents(const std::string &running) {
  int error = 0;
  const auto text = readWholeFile(intents_, &error, readLimit);
  if (!text && error == ENOENT)
    return {};
  // No file of ours (a folder, a link, a FIFO): nothing to settle, and it would stop every later
  // intent from being written.
  if (!text && standsInTheWay(error))
    return setIntentsAside();
  size_t consumed = 0, dropped = 0;
  if (text)
    for (const Batch &intent : decodeLines(*text, &consumed, &dropped))
      if (intent.id != running)
        settleIntent(intent);
  // What cannot be read (a torn line, a file far too big) tells nothing that can be settled.
  removeStoredFile(intents_);
  return {};
}

std::string OperationJournal::setIntentsAside() {
  std::string kept;
  if (setAside(intents_, datedAsideNames(intents_), &kept) != 0)
    return {};
  std::unique_lock guard(stateLock_);
  keptAsidePath_ = kept;
  return kept;
}

void OperationJournal::settleIntent(const Batch &intent) {
  // The items of the intent that its batch does not hold (as the files hold it now).
  {
    const FileLock held(file_, true);
    if (!held.error())
      catchUp(false);
  }
  const auto found = positions_.find(intent.id);
  std::vector<AnnouncedMove> moves;
  std::vector<const Item *> announced;
  for (const Item &item : intent.items) {
    if (!item.identity)
      continue;
    const bool recorded = found != positions_.end() &&
                          std::any_of(batches_[found->second].items.begin(),
                                      batches_[found->second].items.end(), [&](const Item &kept) {
                                        return kept.identity &&
                                               kept.identity->device == item.identity->device &&
                                               kept.identity->inode == item.identity->inode;
                                      });
    if (!recorded) {
      moves.push_back({item.original, *item.identity});
      announced.push_back(&item);
    }
  }
  if (moves.empty())
    return;
  // A moment's slack for the clock the records were dated by.
  const auto settled = mover_->settleAnnounced(moves, intent.date - 1);
  std::vector<Item> arrived;
  for (size_t i = 0; i < moves.size() && i < settled.size(); ++i) {
    if (!settled[i] || !settled[i]->ok())
      continue;
    Item item = *announced[i];
    item.trashed = settled[i]->path;
    item.identity = settled[i]->identity;
    item.birthTime.reset();
    if (item.identity && item.identity->born && !item.identity->bornIsChange)
      item.birthTime = item.identity->born;
    // The road as the scan saw it, owners unknown: it restores only into this user's folders.
    if (item.folderRoad)
      item.folderRoad->unrecordedOwners = static_cast<uint32_t>(::geteuid());
    stampTrashed(item);
    arrived.push_back(std::move(item));
  }
  if (arrived.empty())
    return;
  record({Batch{intent.id, intent.date, std::move(arrived), std::nullopt, false}}, Store::whole);
  ++generation_;
}

TrashResult OperationJournal::moveEntry(const Entry &entry, const RemovalGuard &guard,
                                        bool *changed,
                                        std::optional<ScannedPath> *folderRoad) const {
  if (entry.mustStay) {
    // The original of a duplicate: gone, changed or moved earlier in this batch, this is the
    // last copy, and it stays.
    if (const auto original = entry.mustStay->reopen(); !original) {
      *changed = true;
      const std::string place = entry.mustStay->path();
      return refused(entry.path, original.error().errorCode(),
                     "its original " + place + " is not there as it was, so this is the last copy");
    }
  }
  // What was never looked at is never moved by its path, here or by anyone trying it again.
  if (!entry.scanned) {
    *changed = true;
    if (entry.unlooked)
      return refused(entry.path, entry.unlooked->errorCode(), entry.unlooked->reason());
    return refused(entry.path, EPERM, "it was not looked at before the move");
  }
  ScannedPath road;
  const auto item = entry.scanned->reopen(&road);
  if (!item) {
    *changed = item.error().kind != ScanDrift::Kind::vanished;
    return refused(entry.path, item.error().errorCode(), item.error().reason());
  }
  *folderRoad = std::move(road);
  // The guard is asked by the mover, about the place it holds: the one ask of the act.
  return mover_->moveReopenedToTrash(*item, entry.path, guard);
}

OperationJournal::CommandOutcome
OperationJournal::recordCommands(int64_t date, const std::vector<CommandItem> &commands) {
  if (commands.empty())
    return {};
  Batch batch{uuid::make(), date, {}, commands, true};
  std::lock_guard writer(writerLock_);
  const int error = record({batch}, Store::whole);
  ++generation_;
  return {std::move(batch), error};
}

OperationJournal::UndoOutcome OperationJournal::undo(const std::string &batchID,
                                                     const RemovalGuard &guard,
                                                     const CancelTest &cancelled,
                                                     const UndoScope &scope) {
  UndoOutcome outcome;
  const auto id = uuid::canonical(batchID);
  if (!id) {
    outcome.status = UndoOutcome::Status::malformedID;
    return outcome;
  }
  std::lock_guard writer(writerLock_);
  // Held across the moves, so two restores of one batch never interleave, in this process or
  // another; what another process restored meanwhile is read first.
  const FileLock held(file_, true);
  int error = held.error();
  if (!error)
    error = catchUp(false); // a failure shows in the save below
  const auto found = positions_.find(*id);
  if (found == positions_.end()) {
    outcome.status = UndoOutcome::Status::unknownBatch;
    return outcome;
  }
  Batch batch = batches_[found->second];
  if (batch.undone) {
    outcome.status = UndoOutcome::Status::alreadyUndone;
    return outcome;
  }
  // Each item is recorded as it comes back, so that a crash never leaves an item that is back
  // listed as still in the Trash.
  const auto restored = [&](const Item &item) {
    const Batch part{batch.id, batch.date, {item}, std::nullopt, false};
    if (error)
      apply(part);
    else
      recordHeld({part}, Store::part);
  };
  restoreItems(batch, outcome, guard.home(), cancelled, scope, restored);
  const Batch end{
      batch.id, batch.date, {}, std::nullopt, true}; // joins as undone when all are back
  if (error) {
    apply(end);
    wholeWriteOwed_ = true;
  } else {
    error = recordHeld({end}, Store::whole);
  }
  ++generation_;
  outcome.saveError = error;
  return outcome;
}

void OperationJournal::restoreItems(Batch &batch, UndoOutcome &outcome, const std::string &home,
                                    const CancelTest &cancelled, const UndoScope &scope,
                                    const std::function<void(const Item &)> &restored) {
  for (Item &item : batch.items) {
    if (cancelRequested(cancelled))
      break; // the rest stays in the Trash and in History
    if (item.restoredTo || (scope.only && !scope.only->count(item.original)))
      continue;
    const auto into = scope.into.find(item.original);
    if (auto failure = restoreItem(item, home, scope.ownPlaceOnly,
                                   into == scope.into.end() ? nullptr : &into->second,
                                   outcome.leftoverRecords))
      outcome.failures.push_back(std::move(*failure));
    else
      restored(item);
  }
}

std::optional<OperationJournal::Failure>
OperationJournal::restoreItem(Item &item, const std::string &home, bool ownPlaceOnly,
                              const ScannedPath *into, std::vector<Failure> &leftoverRecords) {
  // Checked before any folder is made for it: a record that is refused changes nothing.
  if (const TrashResult checked = checkTrashed(item); !checked.ok()) {
    // Brought back by a restore that ended before it could record it.
    const bool gone = checked.error == ENOENT && !checked.changed;
    if (const auto place = gone ? alreadyRestoredAt(item) : std::nullopt) {
      item.restoredTo = *place;
      return std::nullopt;
    }
    return Failure{item.original, checked.message, checked.error, checked.reason, checked.changed};
  }
  struct stat st {};
  if (::lstat(item.trashed.c_str(), &st) != 0) {
    const int error = errno;
    return Failure{item.original, item.trashed + ": " + std::strerror(error), error,
                   std::strerror(error)};
  }
  const TrashedItem record{item.trashed, item.original, item.identity, item.birthTime};
  // Back along the road it came from: a folder on it that changed refuses the item, a missing one
  // is made, never through a link.
  const std::string original(paths::withoutTrailingSlashes(item.original));
  std::optional<ScannedPath> road = into ? std::optional<ScannedPath>(*into) : item.folderRoad;
  if (!road) {
    const std::string folder = parentFolder(original);
    road = ScannedPath::unrecorded(paths::isSameOrInside(folder, home) ? home : "/", folder);
    if (road)
      road->unrecordedOwners = static_cast<uint32_t>(::geteuid());
  }
  if (!road)
    return Failure{item.original, item.original + ": " + std::strerror(EINVAL), EINVAL,
                   std::strerror(EINVAL)};
  // A folder that went elsewhere is found where it stands, never made again where it was.
  const auto folder = road->reopenFolder(!into);
  if (!folder) {
    const ScanDrift &drift = folder.error();
    return Failure{item.original, item.original + ": " + drift.reason(), drift.errorCode(),
                   drift.reason(), drift.kind != ScanDrift::Kind::vanished};
  }
  const std::string name =
      restoreName(folder->fd.fd, lastPathComponent(original), S_ISDIR(st.st_mode));
  if (ownPlaceOnly && name != lastPathComponent(original))
    return Failure{item.original, item.original + ": " + std::strerror(EEXIST), EEXIST,
                   std::strerror(EEXIST)};
  const TrashResult restored = mover_->restoreRecordInto(record, *folder, name);
  if (!restored.ok())
    return Failure{item.original, restored.message, restored.error, restored.reason,
                   restored.changed};
  item.restoredTo = restored.path;
  if (!restored.leftoverInfoFile.empty())
    leftoverRecords.push_back(
        {item.original, restored.leftoverInfoFile + ": " + std::strerror(restored.leftoverError),
         restored.leftoverError});
  return std::nullopt;
}

TrashResult OperationJournal::checkTrashed(const Item &item) const {
  struct stat st {};
  if (::lstat(item.trashed.c_str(), &st) != 0) {
    const int error = errno;
    TrashResult gone;
    gone.path = item.trashed;
    gone.error = error;
    gone.reason = std::strerror(error);
    gone.message = item.trashed + ": " + gone.reason;
    return gone;
  }
  return mover_->checkRecord({item.trashed, item.original, item.identity, item.birthTime});
}

bool OperationJournal::isPackageExtension(const std::string &extension) {
  static const std::set<std::string> packages = {
      "app",       "bundle", "framework", "plugin",        "photoslibrary", "fcpbundle",
      "xcarchive", "logicx", "band",      "imovielibrary", "musiclibrary",  "lrdata"};
  return packages.count(text::lowercased(extension)) > 0;
}

namespace {

// The name a restore gives an item whose place is taken, the first that `taken` does not know.
std::string freeRestoreName(const std::string &name, bool isDirectory,
                            const std::function<bool(const std::string &)> &taken) {
  if (!taken(name))
    return name;
  for (uint64_t n = 1;; ++n)
    if (std::string candidate = restoredName(name, isDirectory, n); !taken(candidate))
      return candidate;
}

} // namespace

std::string OperationJournal::restoreDestination(const std::string &path, bool isDirectory) {
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  return parent + freeRestoreName(name, isDirectory, [&](const std::string &candidate) {
           return pathExists(parent + candidate);
         });
}

std::string OperationJournal::restoreName(int folder, const std::string &name, bool isDirectory) {
  return freeRestoreName(name, isDirectory, [&](const std::string &candidate) {
    struct stat st {};
    return ::fstatat(folder, candidate.c_str(), &st, AT_SYMLINK_NOFOLLOW) == 0;
  });
}

} // namespace baylark
