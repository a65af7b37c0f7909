#include "OperationJournal.h"
#include "Uuid.h"

#include "StoredJson.h"
#include "Text.h"
#include "Utf8.h"
#include "platform/AtomicFile.h"
#include "platform/FileSystem.h"
#include "platform/IsoDate.h"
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

namespace baylark {

using json = nlohmann::json;

namespace {

uint64_t unsignedValue(const json &value) {
  if (value.is_number_unsigned())
    return value.get<uint64_t>();
  if (value.is_number_integer() && value.get<int64_t>() >= 0)
    return static_cast<uint64_t>(value.get<int64_t>());
  throw std::invalid_argument("not an unsigned integer");
}

const json &required(const json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end())
    throw std::invalid_argument(std::string("missing ") + key);
  return *found;
}

std::optional<std::string> optionalString(const json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  return found->get<std::string>();
}

// Valid UTF-8 keeps the plain form existing journals hold; anything else keeps its bytes too.
void putPath(json &object, const std::string &key, const std::string &path) {
  const std::string text = repairUtf8(path);
  object[key] = text;
  if (text == path)
    return;
  json bytes = json::array();
  for (const char c : path)
    bytes.push_back(static_cast<unsigned char>(c));
  object[key + "Bytes"] = std::move(bytes);
}

std::optional<std::string> optionalPath(const json &object, const std::string &key) {
  const auto bytes = object.find(key + "Bytes");
  if (bytes == object.end() || bytes->is_null())
    return optionalString(object, key.c_str());
  if (!bytes->is_array())
    throw std::invalid_argument("path bytes are not an array");
  std::string path;
  for (const json &byte : *bytes) {
    const uint64_t value = unsignedValue(byte);
    if (value > 255)
      throw std::invalid_argument("path byte out of range");
    path += static_cast<char>(value);
  }
  return path;
}

std::string requiredPath(const json &object, const std::string &key) {
  required(object, key.c_str());
  return *optionalPath(object, key);
}

std::optional<FileIdentity> optionalIdentity(const json &object) {
  const auto device = object.find("device"), inode = object.find("inode");
  if (device == object.end() || inode == object.end() || device->is_null() || inode->is_null())
    return std::nullopt;
  return FileIdentity{unsignedValue(*device), unsignedValue(*inode)};
}

std::optional<int64_t> optionalInteger(const json &object, const char *key) {
  const auto found = object.find(key);
  if (found == object.end() || found->is_null())
    return std::nullopt;
  if (!found->is_number_integer())
    throw std::invalid_argument(std::string(key) + " is not an integer");
  return found->get<int64_t>();
}

// The item's own identity beside "device" and "inode": a birth time is "birthTime" already, only
// a status-change stamp is written.
void putIdentity(json &object, const FileIdentity &identity) {
  object["device"] = identity.device;
  object["inode"] = identity.inode;
  if (identity.born && identity.bornIsChange)
    object["changeTime"] = *identity.born;
}

std::optional<FileIdentity> identityFromJson(const json &object) {
  auto identity = optionalIdentity(object);
  if (!identity)
    return identity;
  if (const auto change = optionalInteger(object, "changeTime")) {
    identity->born = change;
    identity->bornIsChange = true;
  } else {
    identity->born = optionalInteger(object, "birthTime");
  }
  return identity;
}

// A folder on the road back as the journal keeps it: (device, inode). A restore puts an item back
// only in the very folders it came from; which of them a folder made again later would be
// matters less than the size of a history that holds every item's road.
std::optional<FileIdentity> folderIdentity(const std::optional<FileIdentity> &identity) {
  if (!identity)
    return std::nullopt;
  return FileIdentity{identity->device, identity->inode};
}

ScannedPath keptForRestore(ScannedPath road) {
  road.rootIdentity = folderIdentity(road.rootIdentity);
  for (ScannedPath::Step &step : road.steps)
    step.identity = folderIdentity(step.identity);
  return road;
}

// Compact, as a history holds many: the anchor, the inode of it and of each folder below it (null
// where unknown), their device once ("devices" one each where a mount lies on the road), and the
// folder itself only where it is not the one holding the original.
json roadJson(const ScannedPath &road, const std::string &original) {
  std::vector<std::optional<FileIdentity>> identities{road.rootIdentity};
  for (const ScannedPath::Step &step : road.steps)
    identities.push_back(step.identity);
  json object = json::object();
  putPath(object, "anchor", road.root);
  json inodes = json::array(), devices = json::array();
  std::optional<uint64_t> device;
  bool oneDevice = true;
  for (const auto &identity : identities) {
    inodes.push_back(identity ? json(identity->inode) : json(nullptr));
    devices.push_back(identity ? json(identity->device) : json(nullptr));
    if (identity && device && *device != identity->device)
      oneDevice = false;
    if (identity && !device)
      device = identity->device;
  }
  object["inodes"] = std::move(inodes);
  if (oneDevice && device)
    object["device"] = *device;
  else if (!oneDevice)
    object["devices"] = std::move(devices);
  if (road.path() != parentFolder(std::string(paths::withoutTrailingSlashes(original))))
    putPath(object, "folder", road.path());
  return object;
}

// A road that does not decode is no road: its item restores as a record kept before roads.
std::optional<ScannedPath> roadFromJson(const json &item, const std::string &original) {
  const auto found = item.find("folderRoad");
  if (found == item.end() || !found->is_object())
    return std::nullopt;
  try {
    const std::string anchor = requiredPath(*found, "anchor");
    const std::string folder =
        optionalPath(*found, "folder")
            .value_or(parentFolder(std::string(paths::withoutTrailingSlashes(original))));
    auto road = ScannedPath::unrecorded(anchor, folder);
    const json &inodes = required(*found, "inodes");
    const auto devices = found->find("devices");
    if (!road || !inodes.is_array() || inodes.size() != road->steps.size() + 1 ||
        (devices != found->end() && (!devices->is_array() || devices->size() != inodes.size())))
      return std::nullopt;
    const auto read = [&](size_t i) -> std::optional<FileIdentity> {
      if (inodes[i].is_null())
        return std::nullopt;
      const json &on = devices != found->end() ? (*devices)[i] : required(*found, "device");
      return FileIdentity{unsignedValue(on), unsignedValue(inodes[i])};
    };
    road->rootIdentity = read(0);
    for (size_t i = 0; i < road->steps.size(); ++i)
      road->steps[i].identity = read(i + 1);
    road->kind = ScanTree::Kind::directory;
    return road;
  } catch (const std::exception &) {
    return std::nullopt;
  }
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

// One batch as toJson writes it; nothing when any of it does not decode.
std::optional<OperationJournal::Batch> decodeBatch(const json &object) {
  try {
    OperationJournal::Batch batch;
    const auto id = uuid::canonical(required(object, "id").get<std::string>());
    const auto date = parseWrittenIsoDate(required(object, "date").get<std::string>());
    if (!id || !date)
      return std::nullopt;
    batch.id = *id;
    batch.date = *date;
    batch.undone = required(object, "undone").get<bool>();
    if (!required(object, "items").is_array())
      return std::nullopt;
    for (const json &entry : required(object, "items")) {
      batch.items.push_back({requiredPath(entry, "original"), requiredPath(entry, "trashed"),
                             unsignedValue(required(entry, "bytes")),
                             optionalPath(entry, "restoredTo"), identityFromJson(entry),
                             optionalInteger(entry, "birthTime")});
      batch.items.back().folderRoad = roadFromJson(entry, batch.items.back().original);
    }
    if (const auto found = object.find("commands"); found != object.end() && !found->is_null()) {
      if (!found->is_array())
        return std::nullopt;
      batch.commands.emplace();
      for (const json &entry : *found)
        batch.commands->push_back(
            {requiredPath(entry, "path"), required(entry, "actionID").get<std::string>(),
             required(entry, "command").get<std::string>(), unsignedValue(required(entry, "bytes")),
             required(entry, "succeeded").get<bool>()});
    }
    return batch;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

// The same batch as another process holds it: items only ever gain restoredTo, and undone only
// ever becomes true, so the join of both loses nothing of either.
void joinBatch(OperationJournal::Batch &ours, const OperationJournal::Batch &theirs) {
  ours.undone = ours.undone || theirs.undone;
  if (ours.items.size() != theirs.items.size())
    return; // not the same list (a hand edit): ours stands
  for (size_t i = 0; i < ours.items.size(); ++i) {
    OperationJournal::Item &item = ours.items[i];
    const OperationJournal::Item &other = theirs.items[i];
    if (!item.restoredTo && item.original == other.original && item.trashed == other.trashed)
      item.restoredTo = other.restoredTo;
  }
}

// The lock file beside the journal: created if missing, never through a link, and only a regular
// file. -1 with errno set when it cannot be opened.
int openLockFile(const std::string &journal) {
  const std::string folder = parentFolder(journal);
  if (!folder.empty() && !paths::makeFolders(folder))
    return -1;
  const int fd = ::open((journal + ".lock").c_str(),
                        O_RDWR | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC | O_NOCTTY, 0600);
  if (fd < 0)
    return -1;
  struct stat st {};
  if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode))
    return fd;
  ::close(fd);
  errno = EINVAL;
  return -1;
}

} // namespace

// Held across one read, merge and write of the journal file, against other processes.
class OperationJournal::FileLock {
public:
  FileLock(const std::string &journal, bool wait) : fd_(openLockFile(journal)) {
    if (fd_.get() < 0) {
      error_ = errno;
      return;
    }
    while (::flock(fd_.get(), LOCK_EX | (wait ? 0 : LOCK_NB)) != 0)
      if (errno != EINTR) {
        error_ = errno;
        return;
      }
  }
  int error() const { return error_; }

private:
  UniqueFd fd_;
  int error_ = 0;
};

uint64_t OperationJournal::Batch::totalBytes() const {
  uint64_t total = 0;
  for (const Item &item : items)
    total += item.bytes;
  if (commands)
    for (const CommandItem &command : *commands)
      if (command.succeeded)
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

std::string OperationJournal::defaultFilePath() {
  const std::string folder = paths::appSupportFolder();
  paths::makeFolders(folder); // a failure shows up when the journal is written
  return folder + "/journal.json";
}

OperationJournal::OperationJournal(std::string file)
    : OperationJournal(std::move(file), std::make_shared<FreedesktopTrash>()) {}

OperationJournal::OperationJournal(std::string file, std::shared_ptr<TrashMover> mover)
    : file_(std::move(file)), mover_(std::move(mover)) {
  int error = 0;
  const auto text = readWholeFile(file_, &error, readLimit);
  std::optional<std::vector<Batch>> decoded;
  if (text)
    decoded = decodeEach(*text, &unreadableBatches_);
  if (decoded)
    batches_ = std::move(*decoded);
  // A missing file is a fresh history; anything else there is kept for the user, at once, so
  // it is said once. The file itself stays as it is until the next write: starting changes
  // nothing but what it has to move out of the way (a file that cannot be read at all).
  const bool unreadable = text ? !decoded || unreadableBatches_ > 0 : error != ENOENT;
  if (!unreadable)
    return;
  std::lock_guard guard(lock_);
  bool made = false;
  // Another process busy with the file leaves this to the next write.
  if (const FileLock held(file_, false);
      !held.error() && keepFileAside(text ? &*text : nullptr, &made) == 0 && made)
    keptAsideOnOpening_ = keptAsidePath_;
}

json OperationJournal::toJson(const std::vector<Batch> &batches) {
  json array = json::array();
  for (const Batch &batch : batches) {
    json items = json::array();
    for (const Item &item : batch.items) {
      json object = {{"bytes", item.bytes}};
      putPath(object, "original", item.original);
      putPath(object, "trashed", item.trashed);
      if (item.restoredTo)
        putPath(object, "restoredTo", *item.restoredTo);
      if (item.identity)
        putIdentity(object, *item.identity);
      if (item.birthTime)
        object["birthTime"] = *item.birthTime;
      if (item.folderRoad)
        object["folderRoad"] = roadJson(*item.folderRoad, item.original);
      items.push_back(std::move(object));
    }
    json object = {{"date", formatIsoDate(batch.date)},
                   {"id", batch.id},
                   {"items", std::move(items)},
                   {"undone", batch.undone}};
    if (batch.commands) {
      json commands = json::array();
      for (const CommandItem &command : *batch.commands) {
        json entry = {{"actionID", command.actionID},
                      {"bytes", command.bytes},
                      {"command", command.command},
                      {"succeeded", command.succeeded}};
        putPath(entry, "path", command.path);
        commands.push_back(std::move(entry));
      }
      object["commands"] = std::move(commands);
    }
    array.push_back(std::move(object));
  }
  return array;
}

std::optional<std::vector<OperationJournal::Batch>>
OperationJournal::fromJson(const std::string &text) {
  size_t dropped = 0;
  auto batches = decodeEach(text, &dropped);
  if (dropped > 0)
    return std::nullopt;
  return batches;
}

std::optional<std::vector<OperationJournal::Batch>>
OperationJournal::decodeEach(const std::string &text, size_t *dropped) {
  const json array = json::parse(text, nullptr, false);
  if (!array.is_array())
    return std::nullopt;
  std::vector<Batch> batches;
  for (const json &object : array) {
    if (auto batch = decodeBatch(object))
      batches.push_back(std::move(*batch));
    else
      ++*dropped;
  }
  return batches;
}

int OperationJournal::saveLocked() {
  const FileLock held(file_, true);
  return saveLocked(held);
}

int OperationJournal::saveLocked(const FileLock &held) {
  if (held.error())
    return held.error();
  if (const int error = mergeFromFileLocked())
    return error;
  const auto text = storedJsonText(toJson(batches_));
  if (!text)
    return EILSEQ;
  return writeFileAtomically(file_, *text, 0600);
}

int OperationJournal::mergeFromFileLocked() {
  int error = 0;
  const auto text = readWholeFile(file_, &error, readLimit);
  if (!text)
    return error == ENOENT ? 0 : keepFileAside(nullptr);
  size_t dropped = 0;
  auto stored = decodeEach(*text, &dropped);
  if (!stored || dropped > 0)
    if (const int keepError = keepFileAside(&*text))
      return keepError;
  if (stored)
    mergeBatches(std::move(*stored));
  return 0;
}

void OperationJournal::mergeBatches(std::vector<Batch> stored) {
  std::vector<bool> claimed(stored.size(), false);
  for (const Batch &ours : batches_) {
    size_t i = 0;
    while (i < stored.size() && (claimed[i] || stored[i].id != ours.id))
      ++i;
    if (i == stored.size()) {
      stored.push_back(ours);
      claimed.push_back(true);
      continue;
    }
    Batch joined = ours;
    joinBatch(joined, stored[i]);
    stored[i] = std::move(joined);
    claimed[i] = true;
  }
  // Oldest first, whichever process recorded it.
  std::stable_sort(stored.begin(), stored.end(),
                   [](const Batch &a, const Batch &b) { return a.date < b.date; });
  batches_ = std::move(stored);
}

int OperationJournal::keepFileAside(const std::string *copyOf, bool *made) {
  // Never write over a history we could not read: keep it under a dated name first, the very
  // file when it could not be read at all, else a copy of what was read.
  const std::string base = file_ + ".unreadable-";
  if (copyOf) {
    const std::string folder = parentFolder(file_);
    for (const std::string &name :
         listFolder(folder.empty() ? "." : folder).value_or(std::vector<std::string>{})) {
      const std::string path = (folder.empty() ? "" : folder + "/") + name;
      if (path.starts_with(base) && readWholeFile(path, nullptr, readLimit) == *copyOf) {
        keptAsidePath_ = path; // kept at an earlier start
        return 0;
      }
    }
  }
  const time_t now = ::time(nullptr);
  struct tm utc {};
  gmtime_r(&now, &utc);
  char stamp[32];
  std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
  int error = EEXIST;
  for (int n = 1; error == EEXIST && n < 1000; ++n) {
    const std::string aside = base + stamp + (n == 1 ? "" : "-" + std::to_string(n));
    if (!copyOf) {
      error = ::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0
                  ? 0
                  : errno;
    } else {
      const UniqueFd fd(
          ::open(aside.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
      error = fd.get() < 0 ? errno : writeAll(fd.get(), *copyOf);
      if (!error && ::fsync(fd.get()) != 0)
        error = errno;
    }
    if (!error) {
      keptAsidePath_ = aside;
      if (made)
        *made = true;
    }
  }
  if (error == ENOENT && !copyOf) // someone removed it meanwhile: nothing left to keep
    error = 0;
  return error;
}

OperationJournal::TrashOutcome
OperationJournal::recordTrash(const std::vector<Entry> &entries,
                              const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails) {
  TrashOutcome outcome;
  std::vector<Item> items = alreadyTrashed;
  for (Item &item : items)
    stampTrashed(item);
  // The moves run outside the lock; only the append and the save hold it.
  for (size_t i = 0; i < entries.size() && !movesStopped_; ++i) {
    const Entry &entry = entries[i];
    // The road back, with each folder as it is at the move: a restore refuses one that changed.
    std::optional<ScannedPath> folderRoad;
    if (entry.scanned) {
      folderRoad = keptForRestore(entry.scanned->folder());
    } else {
      const std::string folder =
          parentFolder(std::string(paths::withoutTrailingSlashes(entry.path)));
      if (auto looked = ScannedPath::look(ScannedPath::anchorFor(folder, guard_.home()), folder))
        folderRoad = keptForRestore(*looked);
    }
    bool changed = false;
    const TrashResult moved = moveEntry(entry, &changed);
    if (moved.ok()) {
      items.push_back({entry.path, moved.path, entry.bytes, std::nullopt, moved.identity});
      if (moved.identity && moved.identity->born && !moved.identity->bornIsChange)
        items.back().birthTime = moved.identity->born;
      items.back().folderRoad = std::move(folderRoad);
      stampTrashed(items.back());
      continue;
    }
    outcome.failures.push_back({entry.path, moved.message, moved.error, moved.reason, changed});
    if (i == 0 && stopIfFirstFails)
      break;
  }
  if (items.empty())
    return outcome;
  Batch batch{uuid::make(), static_cast<int64_t>(::time(nullptr)), std::move(items), std::nullopt,
              false};
  std::lock_guard guard(lock_);
  batches_.push_back(batch);
  ++generation_;
  outcome.saveError = saveLocked();
  outcome.batch = std::move(batch);
  return outcome;
}

TrashResult OperationJournal::moveEntry(const Entry &entry, bool *changed) const {
  if (const auto refusal = guard_.check(entry.path))
    return refused(entry.path, EPERM, RemovalGuard::reason(*refusal));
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
  if (!entry.scanned)
    return mover_->moveToTrash(entry.path);
  const auto item = entry.scanned->reopen();
  if (!item) {
    *changed = item.error().kind != ScanDrift::Kind::vanished;
    return refused(entry.path, item.error().errorCode(), item.error().reason());
  }
  return mover_->moveReopenedToTrash(*item, entry.path);
}

OperationJournal::CommandOutcome
OperationJournal::recordCommands(const std::vector<CommandItem> &commands) {
  if (commands.empty())
    return {};
  Batch batch{uuid::make(), static_cast<int64_t>(::time(nullptr)), {}, commands, true};
  std::lock_guard guard(lock_);
  batches_.push_back(batch);
  ++generation_;
  return {std::move(batch), saveLocked()};
}

OperationJournal::UndoOutcome OperationJournal::undo(const std::string &batchID) {
  UndoOutcome outcome;
  const auto id = uuid::canonical(batchID);
  if (!id) {
    outcome.status = UndoOutcome::Status::malformedID;
    return outcome;
  }
  // Held across the moves, so two restores of one batch never interleave, in this process or
  // another; what another process restored meanwhile is read first.
  std::lock_guard guard(lock_);
  const FileLock held(file_, true);
  if (!held.error())
    mergeFromFileLocked(); // a failure shows in the save below
  const auto found = std::find_if(batches_.begin(), batches_.end(),
                                  [&](const Batch &batch) { return batch.id == *id; });
  if (found == batches_.end()) {
    outcome.status = UndoOutcome::Status::unknownBatch;
    return outcome;
  }
  if (found->undone) {
    outcome.status = UndoOutcome::Status::alreadyUndone;
    return outcome;
  }
  for (Item &item : found->items) {
    if (movesStopped_)
      break; // the rest stays in the Trash and in History
    if (item.restoredTo)
      continue;
    if (auto failure = restoreItem(item, outcome.leftoverRecords))
      outcome.failures.push_back(std::move(*failure));
  }
  found->undone = std::none_of(found->items.begin(), found->items.end(),
                               [](const Item &item) { return !item.restoredTo; });
  ++generation_;
  outcome.saveError = saveLocked(held);
  return outcome;
}

std::optional<OperationJournal::Failure>
OperationJournal::restoreItem(Item &item, std::vector<Failure> &leftoverRecords) {
  struct stat st {};
  if (::lstat(item.trashed.c_str(), &st) != 0) {
    const int error = errno;
    return Failure{item.original, item.trashed + ": " + std::strerror(error), error,
                   std::strerror(error)};
  }
  // Checked before any folder is made for it: a record that is refused changes nothing.
  const TrashedItem record{item.trashed, item.original, item.identity, item.birthTime};
  if (const TrashResult checked = mover_->checkRecord(record); !checked.ok())
    return Failure{item.original, checked.message, checked.error, checked.reason, checked.changed};
  // Back along the road it came from: a folder on it that changed refuses the item, a missing one
  // is made, never through a link.
  const std::string original(paths::withoutTrailingSlashes(item.original));
  const std::string home = guard_.home();
  std::optional<ScannedPath> road = item.folderRoad;
  if (!road) {
    const std::string folder = parentFolder(original);
    road = ScannedPath::unrecorded(paths::isSameOrInside(folder, home) ? home : "/", folder);
  }
  if (!road)
    return Failure{item.original, item.original + ": " + std::strerror(EINVAL), EINVAL,
                   std::strerror(EINVAL)};
  const auto folder = road->reopenFolder(true);
  if (!folder) {
    const ScanDrift &drift = folder.error();
    return Failure{item.original, item.original + ": " + drift.reason(), drift.errorCode(),
                   drift.reason(), drift.kind != ScanDrift::Kind::vanished};
  }
  const std::string name =
      restoreName(folder->fd.fd, lastPathComponent(original), S_ISDIR(st.st_mode));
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

std::optional<OperationJournal::Batch> OperationJournal::batch(const std::string &id) const {
  const auto wanted = uuid::canonical(id);
  std::lock_guard guard(lock_);
  for (const Batch &batch : batches_)
    if (wanted && batch.id == *wanted)
      return batch;
  return std::nullopt;
}

std::optional<OperationJournal::Batch> OperationJournal::lastUndoableBatch() const {
  std::lock_guard guard(lock_);
  for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
    if (!it->undone)
      return *it;
  return std::nullopt;
}

std::vector<OperationJournal::Batch> OperationJournal::batches() const {
  std::lock_guard guard(lock_);
  return batches_;
}

std::string OperationJournal::keptAsidePath() const {
  std::lock_guard guard(lock_);
  return keptAsidePath_;
}

std::string OperationJournal::keptAsideOnOpening() const {
  std::lock_guard guard(lock_);
  return keptAsideOnOpening_;
}

size_t OperationJournal::unreadableBatches() const {
  std::lock_guard guard(lock_);
  return unreadableBatches_;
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
  const auto dot = name.find_last_of('.');
  std::optional<std::string> extension;
  // A name ending in a dot has an empty extension: "Report." comes back as "Report (restored).".
  if (dot != std::string::npos && dot > 0)
    extension = name.substr(dot + 1);
  if (isDirectory && extension && !OperationJournal::isPackageExtension(*extension))
    extension.reset(); // an ordinary folder keeps its whole name as the base
  constexpr size_t nameMax = 255;
  for (uint64_t n = 1;; ++n) {
    const std::string suffix = n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")";
    std::optional<std::string> kept = extension;
    // An extension that leaves no room for a base is cut with the rest of the name.
    if (kept && kept->size() + 1 + suffix.size() >= nameMax)
      kept.reset();
    const std::string base = kept ? name.substr(0, dot) : name;
    const size_t room = nameMax - suffix.size() - (kept ? kept->size() + 1 : 0);
    std::string candidate = std::string(utf8Prefix(base, room)) + suffix;
    if (kept)
      candidate += "." + *kept;
    if (!taken(candidate))
      return candidate;
  }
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
