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
#include <filesystem>
#include <set>
#include <stdio.h>
#include <sys/stat.h>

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

} // namespace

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
  if (!text) {
    // A missing file is a fresh history; anything else there is kept for the user.
    keepAside_ = error != ENOENT;
    return;
  }
  if (auto decoded = fromJson(*text))
    batches_ = std::move(*decoded);
  else
    keepAside_ = true;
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
  try {
    const json array = json::parse(text);
    if (!array.is_array())
      return std::nullopt;
    std::vector<Batch> batches;
    for (const json &object : array) {
      Batch batch;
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
                               optionalPath(entry, "restoredTo")});
      }
      if (const auto found = object.find("commands"); found != object.end() && !found->is_null()) {
        if (!found->is_array())
          return std::nullopt;
        batch.commands.emplace();
        for (const json &entry : *found)
          batch.commands->push_back(
              {requiredPath(entry, "path"), required(entry, "actionID").get<std::string>(),
               required(entry, "command").get<std::string>(),
               unsignedValue(required(entry, "bytes")), required(entry, "succeeded").get<bool>()});
      }
      batches.push_back(std::move(batch));
    }
    return batches;
  } catch (const std::exception &) {
    return std::nullopt;
  }
}

int OperationJournal::saveLocked() {
  const std::string folder = parentFolder(file_);
  if (!folder.empty() && !paths::makeFolders(folder))
    return errno;
  if (keepAside_) {
    // Never write over a history we could not read: move it aside under a dated name first.
    const time_t now = ::time(nullptr);
    struct tm utc {};
    gmtime_r(&now, &utc);
    char stamp[32];
    std::strftime(stamp, sizeof stamp, "%Y%m%dT%H%M%SZ", &utc);
    const std::string base = file_ + ".unreadable-" + stamp;
    int error = EEXIST;
    for (int n = 1; error == EEXIST && n < 1000; ++n) {
      const std::string aside = n == 1 ? base : base + "-" + std::to_string(n);
      if (::renameat2(AT_FDCWD, file_.c_str(), AT_FDCWD, aside.c_str(), RENAME_NOREPLACE) == 0) {
        keptAsidePath_ = aside;
        error = 0;
      } else {
        error = errno;
      }
    }
    if (error == ENOENT) // someone removed it meanwhile: nothing left to keep
      error = 0;
    if (error)
      return error;
    keepAside_ = false;
  }
  const auto text = storedJsonText(toJson(batches_));
  if (!text)
    return EILSEQ;
  return writeFileAtomically(file_, *text, 0600);
}

OperationJournal::TrashOutcome
OperationJournal::recordTrash(const std::vector<Entry> &entries,
                              const std::vector<Item> &alreadyTrashed, bool stopIfFirstFails) {
  TrashOutcome outcome;
  std::vector<Item> items = alreadyTrashed;
  // The moves run outside the lock; only the append and the save hold it.
  for (size_t i = 0; i < entries.size(); ++i) {
    const Entry &entry = entries[i];
    const TrashResult moved = mover_->moveToTrash(entry.path);
    if (moved.ok()) {
      items.push_back({entry.path, moved.path, entry.bytes, std::nullopt});
      continue;
    }
    outcome.failures.push_back({entry.path, moved.message, moved.error});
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
  // Held across the moves, so two restores of one batch never interleave.
  std::lock_guard guard(lock_);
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
    if (item.restoredTo)
      continue;
    struct stat st {};
    if (::lstat(item.trashed.c_str(), &st) != 0) {
      const int error = errno;
      outcome.failures.push_back(
          {item.original, item.trashed + ": " + std::strerror(error), error});
      continue;
    }
    if (const std::string parent = parentFolder(item.original); !parent.empty()) {
      std::error_code ec;
      std::filesystem::create_directories(parent, ec);
      if (ec) {
        outcome.failures.push_back({item.original, parent + ": " + ec.message(), ec.value()});
        continue;
      }
    }
    const std::string destination = restoreDestination(item.original, S_ISDIR(st.st_mode));
    const TrashResult restored = mover_->restore(item.trashed, destination);
    if (!restored.ok()) {
      outcome.failures.push_back({item.original, restored.message, restored.error});
      continue;
    }
    item.restoredTo = destination;
    if (!restored.leftoverInfoFile.empty())
      outcome.leftoverRecords.push_back(
          {item.original, restored.leftoverInfoFile + ": " + std::strerror(restored.leftoverError),
           restored.leftoverError});
  }
  found->undone = std::none_of(found->items.begin(), found->items.end(),
                               [](const Item &item) { return !item.restoredTo; });
  ++generation_;
  outcome.saveError = saveLocked();
  return outcome;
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

bool OperationJournal::isPackageExtension(const std::string &extension) {
  static const std::set<std::string> packages = {
      "app",       "bundle", "framework", "plugin",        "photoslibrary", "fcpbundle",
      "xcarchive", "logicx", "band",      "imovielibrary", "musiclibrary",  "lrdata"};
  return packages.count(text::lowercased(extension)) > 0;
}

std::string OperationJournal::restoreDestination(const std::string &path, bool isDirectory) {
  if (!pathExists(path))
    return path;
  const auto slash = path.find_last_of('/');
  const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
  const std::string parent = slash == std::string::npos ? "" : path.substr(0, slash + 1);
  const auto dot = name.find_last_of('.');
  std::optional<std::string> extension;
  // A name ending in a dot has an empty extension: "Report." comes back as "Report (restored).".
  if (dot != std::string::npos && dot > 0)
    extension = name.substr(dot + 1);
  if (isDirectory && extension && !isPackageExtension(*extension))
    extension.reset(); // an ordinary folder keeps its whole name as the base
  const std::string base = extension ? name.substr(0, dot) : name;
  for (uint64_t n = 1;; ++n) {
    std::string candidate =
        parent + base + (n == 1 ? " (restored)" : " (restored " + std::to_string(n) + ")");
    if (extension)
      candidate += "." + *extension;
    if (!pathExists(candidate))
      return candidate;
  }
}

} // namespace baylark
