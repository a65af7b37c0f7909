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

// Compact, as a history holds many: the anchor, the inode of it and of each folder below it (null
// where unknown), their device once ("devices" one each where a mount lies on the road), the
// birth time of each ("births", or "changeTimes" where the volume keeps none) and each folder's
// owner, and the folder itself only where it is not the one holding the original.
json roadJson(const ScannedPath &road, const std::string &original) {
  std::vector<std::optional<FileIdentity>> identities{road.rootIdentity};
  std::vector<std::optional<uint32_t>> owners{road.rootOwner};
  for (const ScannedPath::Step &step : road.steps) {
    identities.push_back(step.identity);
    owners.push_back(step.owner);
  }
  json object = json::object();
  putPath(object, "anchor", road.root);
  json inodes = json::array(), devices = json::array(), births = json::array(),
       changes = json::array(), ownersJson = json::array();
  std::optional<uint64_t> device;
  bool oneDevice = true, anyBirth = false, anyChange = false;
  for (const auto &identity : identities) {
    inodes.push_back(identity ? json(identity->inode) : json(nullptr));
    devices.push_back(identity ? json(identity->device) : json(nullptr));
    const bool born = identity && identity->born;
    births.push_back(born && !identity->bornIsChange ? json(*identity->born) : json(nullptr));
    changes.push_back(born && identity->bornIsChange ? json(*identity->born) : json(nullptr));
    anyBirth = anyBirth || (born && !identity->bornIsChange);
    anyChange = anyChange || (born && identity->bornIsChange);
    if (identity && device && *device != identity->device)
      oneDevice = false;
    if (identity && !device)
      device = identity->device;
  }
  for (const auto &owner : owners)
    ownersJson.push_back(owner ? json(*owner) : json(nullptr));
  object["inodes"] = std::move(inodes);
  if (oneDevice && device)
    object["device"] = *device;
  else if (!oneDevice)
    object["devices"] = std::move(devices);
  if (anyBirth)
    object["births"] = std::move(births);
  if (anyChange)
    object["changeTimes"] = std::move(changes);
  // A road of owners unknown keeps the rule of roads kept before owners were.
  if (!road.unrecordedOwners)
    object["owners"] = std::move(ownersJson);
  if (road.path() != parentFolder(std::string(paths::withoutTrailingSlashes(original))))
    putPath(object, "folder", road.path());
  return object;
}

// A road that does not decode is no road: its item restores as a record kept before roads. A
// road kept before owners were restores only into folders of this user or root.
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
    // Each of these, where present, holds one value per folder of the road.
    const auto perFolder = [&](const char *key) -> const json * {
      const auto column = found->find(key);
      if (column == found->end() || column->is_null())
        return nullptr;
      if (!column->is_array() || column->size() != inodes.size())
        throw std::invalid_argument(std::string(key) + " does not match the road");
      return &*column;
    };
    if (!road || !inodes.is_array() || inodes.size() != road->steps.size() + 1)
      return std::nullopt;
    const json *devices = perFolder("devices");
    const json *births = perFolder("births");
    const json *changes = perFolder("changeTimes");
    const json *owners = perFolder("owners");
    const auto stamp = [](const json *column, size_t i) -> std::optional<int64_t> {
      if (!column || (*column)[i].is_null())
        return std::nullopt;
      return (*column)[i].get<int64_t>();
    };
    const auto read = [&](size_t i) -> std::optional<FileIdentity> {
      if (inodes[i].is_null())
        return std::nullopt;
      const json &on = devices ? (*devices)[i] : required(*found, "device");
      FileIdentity identity{unsignedValue(on), unsignedValue(inodes[i])};
      if (const auto birth = stamp(births, i)) {
        identity.born = birth;
      } else if (const auto change = stamp(changes, i)) {
        identity.born = change;
        identity.bornIsChange = true;
      }
      return identity;
    };
    road->rootIdentity = read(0);
    if (owners && !(*owners)[0].is_null())
      road->rootOwner = static_cast<uint32_t>(unsignedValue((*owners)[0]));
    for (size_t i = 0; i < road->steps.size(); ++i) {
      road->steps[i].identity = read(i + 1);
      if (owners && !(*owners)[i + 1].is_null())
        road->steps[i].owner = static_cast<uint32_t>(unsignedValue((*owners)[i + 1]));
    }
    if (!owners)
      road->unrecordedOwners = static_cast<uint32_t>(::geteuid());
    road->kind = ScanTree::Kind::directory;
    return road;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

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
      for (const json &entry : *found) {
        const auto stopped = entry.find("stopped");
        batch.commands->push_back(
            {requiredPath(entry, "path"), required(entry, "actionID").get<std::string>(),
             required(entry, "command").get<std::string>(), unsignedValue(required(entry, "bytes")),
             required(entry, "succeeded").get<bool>(),
             stopped != entry.end() && !stopped->is_null() && stopped->get<bool>()});
      }
    }
    return batch;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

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

// The complete lines of a log; `consumed` is where the last one ends (a line still being
// written, or cut by a crash, is left for later). `dropped` counts lines that do not decode.
std::vector<OperationJournal::Batch> decodeLines(const std::string &text, size_t *consumed,
                                                 size_t *dropped) {
  std::vector<OperationJournal::Batch> records;
  size_t start = 0;
  for (size_t end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
    if (end == start)
      continue;
    const json object =
        json::parse(text.begin() + static_cast<std::ptrdiff_t>(start),
                    text.begin() + static_cast<std::ptrdiff_t>(end), nullptr, false);
    if (auto batch = decodeBatch(object))
      records.push_back(std::move(*batch));
    else
      ++*dropped;
  }
  *consumed = start;
  return records;
}

// One record as a log line: the batch's JSON on one line.
std::optional<std::string> logLine(const OperationJournal::Batch &record) {
  try {
    return OperationJournal::toJson({record})[0].dump(-1, ' ', false,
                                                      json::error_handler_t::strict) +
           "\n";
  } catch (const json::exception &) {
    return std::nullopt;
  }
}

// The whole journal as storedJsonText writes the array, built batch by batch so that a long
// History is never one JSON tree in memory.
std::optional<std::string> wholeText(const std::deque<OperationJournal::Batch> &batches) {
  std::string text = "[";
  bool first = true;
  for (const OperationJournal::Batch &batch : batches) {
    const auto one = storedJsonText(OperationJournal::toJson({batch})[0]);
    if (!one)
      return std::nullopt;
    text += first ? "\n  " : ",\n  ";
    first = false;
    for (const char c : *one) {
      text += c;
      if (c == '\n')
        text += "  ";
    }
  }
  return text + (first ? "]" : "\n]");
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
    fd_ = UniqueFd(openLockFile(journal + ".lock"));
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

std::string OperationJournal::defaultFilePath() {
  const std::string folder = paths::appSupportFolder();
  paths::makeFolders(folder); // a failure shows up when the journal is written
  return folder + "/journal.json";
}

OperationJournal::OperationJournal(std::string file)
    : OperationJournal(std::move(file), std::make_shared<FreedesktopTrash>()) {}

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
      settleIntents();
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
        // The command line is only shown: a byte that is not UTF-8 is shown replaced.
        json entry = {{"actionID", command.actionID},
                      {"bytes", command.bytes},
                      {"command", repairUtf8(command.command)},
                      {"succeeded", command.succeeded}};
        if (command.stopped)
          entry["stopped"] = true;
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

OperationJournal::TrashOutcome
OperationJournal::recordTrash(const std::vector<Entry> &entries,
                              const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails) {
  TrashOutcome outcome;
  Batch batch{uuid::make(), static_cast<int64_t>(::time(nullptr)), alreadyTrashed, std::nullopt,
              false};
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
      settleIntents();
    moving->shared();
    announce(batch, entries); // a batch that cannot announce still moves, as before
  }
  for (size_t i = 0; i < entries.size() && !movesStopped_; ++i) {
    const Entry &entry = entries[i];
    bool changed = false;
    std::optional<ScannedPath> folderRoad;
    const TrashResult moved = moveEntry(entry, &changed, &folderRoad);
    if (moved.ok()) {
      Item item{entry.path, moved.path, entry.bytes, std::nullopt, moved.identity};
      if (moved.identity && moved.identity->born && !moved.identity->bornIsChange)
        item.birthTime = moved.identity->born;
      item.folderRoad = std::move(folderRoad);
      if (!moved.movedFrom.empty())
        movedWithItsFolder(item, moved.movedFrom, mover_->guard().home());
      stampTrashed(item);
      batch.items.push_back(item);
      recordPart({std::move(item)});
      continue;
    }
    outcome.failures.push_back({entry.path, moved.message, moved.error, moved.reason, changed});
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

int OperationJournal::announce(const Batch &batch, const std::vector<Entry> &entries) {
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
  return appendToFile(intents_, *line, true);
}

void OperationJournal::settleIntents(const std::string &running) {
  int error = 0;
  const auto text = readWholeFile(intents_, &error, readLimit);
  if (!text && error == ENOENT)
    return;
  size_t consumed = 0, dropped = 0;
  if (text)
    for (const Batch &intent : decodeLines(*text, &consumed, &dropped))
      if (intent.id != running)
        settleIntent(intent);
  // What cannot be read (a link, a FIFO, a torn line) tells nothing that can be settled.
  removeStoredFile(intents_);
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

TrashResult OperationJournal::moveEntry(const Entry &entry, bool *changed,
                                        std::optional<ScannedPath> *folderRoad) const {
  // The mover's guard: the one that also knows its Trash.
  if (const auto refusal = mover_->guard().check(entry.path))
    return refused(entry.path, RemovalGuard::errorCode(*refusal), RemovalGuard::reason(*refusal));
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
  return mover_->moveReopenedToTrash(*item, entry.path);
}

OperationJournal::CommandOutcome
OperationJournal::recordCommands(const std::vector<CommandItem> &commands) {
  if (commands.empty())
    return {};
  Batch batch{uuid::make(), static_cast<int64_t>(::time(nullptr)), {}, commands, true};
  std::lock_guard writer(writerLock_);
  const int error = record({batch}, Store::whole);
  ++generation_;
  return {std::move(batch), error};
}

OperationJournal::UndoOutcome OperationJournal::undo(const std::string &batchID) {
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
  restoreItems(batch, outcome, restored);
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

void OperationJournal::restoreItems(Batch &batch, UndoOutcome &outcome,
                                    const std::function<void(const Item &)> &restored) {
  for (Item &item : batch.items) {
    if (movesStopped_)
      break; // the rest stays in the Trash and in History
    if (item.restoredTo)
      continue;
    if (auto failure = restoreItem(item, outcome.leftoverRecords))
      outcome.failures.push_back(std::move(*failure));
    else
      restored(item);
  }
}

std::optional<OperationJournal::Failure>
OperationJournal::restoreItem(Item &item, std::vector<Failure> &leftoverRecords) {
  struct stat st {};
  if (::lstat(item.trashed.c_str(), &st) != 0) {
    const int error = errno;
    // Brought back by a restore that ended before it could record it.
    if (const auto place = error == ENOENT ? alreadyRestoredAt(item) : std::nullopt) {
      item.restoredTo = *place;
      return std::nullopt;
    }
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
  const std::string home = mover_->guard().home();
  std::optional<ScannedPath> road = item.folderRoad;
  if (!road) {
    const std::string folder = parentFolder(original);
    road = ScannedPath::unrecorded(paths::isSameOrInside(folder, home) ? home : "/", folder);
    if (road)
      road->unrecordedOwners = static_cast<uint32_t>(::geteuid());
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
  if (!wanted)
    return std::nullopt;
  std::shared_lock guard(stateLock_);
  const auto found = positions_.find(*wanted);
  if (found == positions_.end())
    return std::nullopt;
  return batches_[found->second];
}

std::optional<OperationJournal::Batch> OperationJournal::lastUndoableBatch() const {
  std::shared_lock guard(stateLock_);
  for (auto it = batches_.rbegin(); it != batches_.rend(); ++it)
    if (!it->undone)
      return *it;
  return std::nullopt;
}

std::vector<OperationJournal::Batch> OperationJournal::batches() const {
  std::shared_lock guard(stateLock_);
  return {batches_.begin(), batches_.end()};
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
