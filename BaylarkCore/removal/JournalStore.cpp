#include "JournalCodec.h"
#include "JournalLocks.h"
#include "OperationJournal.h"
#include "Uuid.h"

#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <map>
#include <set>
#include <shared_mutex>
#include <stdio.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>

// The journal's store: its file, its log and the lock between the processes sharing them, read
// back and merged into the batches in memory.
namespace baylark {

using namespace journalCodec;

namespace {

// The same batch as recorded elsewhere (by another process, or in part in the log): items are
// told apart by where they lie in the Trash. A batch only ever gains items, an item only ever
// gains restoredTo, and undone only ever becomes true, while no item of the batch is left in the
// Trash. Whether `ours` gained anything.
bool joinBatch(OperationJournal::Batch &ours, const OperationJournal::Batch &theirs) {
  bool gained = false;
  for (const OperationJournal::Item &other : theirs.items) {
    const auto found = std::find_if(ours.items.rbegin(), ours.items.rend(), [&](const auto &item) {
      return item.trashed == other.trashed;
    });
    if (found == ours.items.rend()) {
      ours.items.push_back(other);
      gained = true;
      continue;
    }
    if (!found->restoredTo && other.restoredTo) {
      found->restoredTo = other.restoredTo;
      gained = true;
    }
  }
  if (!ours.commands && theirs.commands) {
    ours.commands = theirs.commands;
    gained = true;
  }
  const bool undone = (ours.undone || theirs.undone) &&
                      std::all_of(ours.items.begin(), ours.items.end(),
                                  [](const auto &item) { return item.restoredTo.has_value(); });
  if (undone != ours.undone) {
    ours.undone = undone;
    gained = true;
  }
  return gained;
}

// Adds the record to batches in recording order, found by id, or joins it into its batch;
// whether anything was gained.
bool joinInto(std::deque<OperationJournal::Batch> &batches,
              std::unordered_map<std::string, size_t> &positions,
              const OperationJournal::Batch &record) {
  const auto [found, fresh] = positions.emplace(record.id, batches.size());
  if (fresh) {
    batches.push_back(record);
    return true;
  }
  return joinBatch(batches[found->second], record);
}

struct BatchList {
  std::deque<OperationJournal::Batch> batches;
  std::unordered_map<std::string, size_t> positions;
  bool join(const OperationJournal::Batch &record) { return joinInto(batches, positions, record); }
};

} // namespace

std::string OperationJournal::defaultFilePath() {
  const std::string folder = paths::appSupportFolder();
  paths::makeFolders(folder); // a failure shows up when the journal is written
  return folder + "/journal.json";
}

OperationJournal::OperationJournal(std::string file, std::shared_ptr<TrashMover> mover)
    : file_(std::move(file)), log_(file_ + ".log"), intents_(file_ + ".intents"),
      moving_(file_ + ".moving"), mover_(std::move(mover)) {
  std::lock_guard writer(writerLock_);
  {
    // Another process busy with the files leaves keeping aside what cannot be read to the next
    // write: until then the files are read again before every write.
    const FileLock held(file_, false, false);
    reload(true, !held.error());
  }
  // What a run killed in the middle of a batch left: settled now unless another is moving.
  if (fileStampAt(intents_))
    if (MovingLock moving(moving_); moving.exclusive())
      if (const std::string kept = settleIntents(); !kept.empty()) {
        std::unique_lock guard(stateLock_);
        if (keptAsideOnOpening_.empty())
          keptAsideOnOpening_ = kept;
      }
}

bool OperationJournal::apply(const Batch &record) {
  std::unique_lock guard(stateLock_);
  return joinInto(batches_, positions_, record);
}

int OperationJournal::record(const std::vector<Batch> &records, Store store) {
  const FileLock held(file_, true);
  int error = held.error();
  if (!error)
    error = catchUp(false);
  if (!error)
    return recordHeld(records, store);
  for (const Batch &record : records)
    apply(record);
  wholeWriteOwed_ = true;
  return error;
}

int OperationJournal::recordHeld(const std::vector<Batch> &records, Store store) {
  for (const Batch &record : records)
    apply(record);
  if (store == Store::whole && (wholeWriteOwed_ || wholeWriteDue()))
    return writeWhole();
  // A line another process left unfinished (it crashed while writing) ends before this one.
  std::string lines = seen_.log && seen_.log->size > seen_.logRead ? "\n" : "";
  for (const Batch &record : records) {
    const auto line = logLine(record);
    if (!line)
      return EILSEQ;
    lines += *line;
  }
  FileStamp after;
  if (const int error = appendToFile(log_, lines, store == Store::whole, 0600, &after)) {
    wholeWriteOwed_ = true;
    return error;
  }
  seen_.log = after;
  seen_.logRead = after.size;
  return 0;
}

bool OperationJournal::wholeWriteDue() const {
  const uint64_t whole = seen_.file ? seen_.file->size : 0;
  const uint64_t log = seen_.log ? seen_.log->size : 0;
  return whole + log < wholeFileBelow || log > whole / 4;
}

int OperationJournal::writeWhole() {
  const auto text = wholeText(batches_);
  if (!text)
    return EILSEQ;
  if (const int error = writeFileAtomically(file_, *text, 0600)) {
    wholeWriteOwed_ = true;
    return error;
  }
  wholeWriteOwed_ = false;
  seen_.file = fileStampAt(file_);
  // A log that stays only repeats what the file now holds: it is read once more, harmlessly.
  seen_.known = seen_.file.has_value() && removeStoredFile(log_) == 0;
  seen_.log.reset();
  seen_.logRead = 0;
  return 0;
}

int OperationJournal::catchUp(bool opening) {
  const auto whole = fileStampAt(file_);
  const auto log = fileStampAt(log_);
  if (!seen_.known || whole != seen_.file)
    return reload(opening, true);
  if (!log)
    return seen_.log ? reload(opening, true) : 0;
  uint64_t from = 0;
  if (seen_.log && log->sameFile(*seen_.log)) {
    if (log->size < seen_.logRead)
      return reload(opening, true);
    if (*log == *seen_.log)
      return 0;
    from = seen_.logRead;
  }
  int error = 0;
  FileStamp read;
  const auto text = readFileFrom(log_, from, &error, readLimit, &read);
  if (!text)
    return reload(opening, true); // replaced meanwhile, or no longer readable
  size_t consumed = 0, dropped = 0;
  bool gained = false;
  for (const Batch &record : decodeLines(*text, &consumed, &dropped))
    gained = apply(record) || gained;
  seen_.log = read;
  seen_.logRead = from + consumed;
  if (gained)
    ++generation_;
  return 0;
}

int OperationJournal::reload(bool opening, bool mayKeepAside) {
  BatchList list;
  size_t dropped = 0;
  bool made = false, keptAll = mayKeepAside;
  // Keeps what cannot be read. A failure stops a write (nothing may be written over it); opening
  // reads on, and the files are read again before every write until it is kept.
  const auto keepAside = [&](const std::string &path, const std::string *copyOf) {
    if (!mayKeepAside)
      return 0;
    bool madeThis = false;
    const int failure = keepFileAside(path, copyOf, &madeThis);
    made = made || madeThis;
    keptAll = keptAll && failure == 0;
    return opening ? 0 : failure;
  };
  seen_ = {};
  int error = 0;
  FileStamp wholeStamp;
  std::optional<FileStamp> wholeSeen;
  if (const auto text = readWholeFile(file_, &error, readLimit, FinalLink::refuse, &wholeStamp)) {
    size_t droppedHere = 0;
    const auto decoded = decodeEach(*text, &droppedHere);
    if (!decoded || droppedHere > 0)
      if (const int failure = keepAside(file_, &*text))
        return failure;
    dropped += droppedHere;
    if (decoded)
      for (const Batch &batch : *decoded)
        list.join(batch);
    wholeSeen = wholeStamp;
  } else if (error != ENOENT) {
    if (const int failure = keepAside(file_, nullptr))
      return failure;
  }
  FileStamp logStamp;
  std::optional<FileStamp> logSeen;
  uint64_t logRead = 0;
  if (const auto text = readWholeFile(log_, &error, readLimit, FinalLink::refuse, &logStamp)) {
    size_t droppedHere = 0;
    for (const Batch &record : decodeLines(*text, &logRead, &droppedHere))
      list.join(record);
    if (droppedHere > 0)
      if (const int failure = keepAside(log_, &*text))
        return failure;
    dropped += droppedHere;
    logSeen = logStamp;
  } else if (error != ENOENT) {
    if (const int failure = keepAside(log_, nullptr))
      return failure;
  }
  // Readers read again only when the files held something this process did not.
  const bool gained =
      std::any_of(list.batches.begin(), list.batches.end(), [&](const Batch &theirs) {
        const auto found = positions_.find(theirs.id);
        if (found == positions_.end())
          return true;
        Batch ours = batches_[found->second];
        return joinBatch(ours, theirs);
      });
  // What this process holds and the files do not (a write that failed) goes with the next one.
  for (const Batch &ours : batches_)
    if (list.join(ours))
      wholeWriteOwed_ = true;
  {
    std::unique_lock guard(stateLock_);
    batches_.swap(list.batches);
    positions_.swap(list.positions);
    if (opening) {
      unreadableBatches_ = dropped;
      if (made)
        keptAsideOnOpening_ = keptAsidePath_;
    }
  }
  if (gained && !opening)
    ++generation_;
  // Read whole, and kept where needed: from now on only what is added need be read.
  seen_ = {keptAll, wholeSeen, logSeen, logRead};
  return 0;
}

int OperationJournal::keepFileAside(const std::string &path, const std::string *copyOf,
                                    bool *made) {
  // Never write over a history we could not read: keep it under a dated name first, the very
  // file when it could not be read at all, else a copy of what was read.
  const std::string base = path + ".unreadable-";
  std::string kept;
  if (copyOf) {
    const std::string folder = parentFolder(path);
    for (const std::string &name :
         listFolder(folder.empty() ? "." : folder).value_or(std::vector<std::string>{})) {
      const std::string candidate = (folder.empty() ? "" : folder + "/") + name;
      if (candidate.starts_with(base) && candidate.find(".tmp-") == std::string::npos &&
          readWholeFile(candidate, nullptr, readLimit) == *copyOf) {
        kept = candidate; // kept at an earlier start
        break;
      }
    }
  }
  int error = 0;
  if (kept.empty()) {
    error = copyOf ? keepCopy(*copyOf, datedAsideNames(path), &kept)
                   : setAside(path, datedAsideNames(path), &kept);
    if (!error && made)
      *made = true;
  }
  if (error == ENOENT && !copyOf) // someone removed it meanwhile: nothing left to keep
    return 0;
  if (!error) {
    std::unique_lock guard(stateLock_);
    keptAsidePath_ = kept;
  }
  return error;
}

std::optional<OperationJournal::Batch> OperationJournal::batch(const std::string &id) const {
  const auto wanted = uuid::canonical(id);
  if (!wanted)
    return std::nullopt;
  std::shared_lock guard(stateLock_);
  const auto found = positions_.find(*wanted);
  if (found == positions_.end())
    return std::nullopt;
  return batches_[found->second];
}

std::optional<OperationJournal::Batch>
OperationJournal::lastUndoableBatch(const std::set<std::string> &except) const {
  std::shared_lock guard(stateLock_);
  for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
    if (!it->undone && !except.count(it->id))
      return *it;
  return std::nullopt;
}

std::vector<OperationJournal::Batch> OperationJournal::batches() const {
  std::shared_lock guard(stateLock_);
  return {batches_.begin(), batches_.end()};
}

std::map<std::string, OperationJournal::Moved>
OperationJournal::lastItemsFrom(const std::set<std::string> &originals) const {
  std::map<std::string, Moved> items;
  if (originals.empty())
    return items;
  std::shared_lock guard(stateLock_);
  for (const Batch &batch : batches_)
    for (const Item &item : batch.items)
      if (originals.count(item.original))
        items.insert_or_assign(item.original, Moved{batch.id, item});
  return items;
}

std::vector<OperationJournal::Dated> OperationJournal::batchDates() const {
  std::shared_lock guard(stateLock_);
  std::vector<Dated> dates;
  dates.reserve(batches_.size());
  for (const Batch &batch : batches_)
    dates.push_back({batch.id, batch.date});
  return dates;
}

std::string OperationJournal::keptAsidePath() const {
  std::shared_lock guard(stateLock_);
  return keptAsidePath_;
}

std::string OperationJournal::keptAsideOnOpening() const {
  std::shared_lock guard(stateLock_);
  return keptAsideOnOpening_;
}

size_t OperationJournal::unreadableBatches() const {
  std::shared_lock guard(stateLock_);
  return unreadableBatches_;
}

} // namespace baylark
