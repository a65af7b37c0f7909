#include "JournalCodec.h"

#include "IsoDate.h"
#include "StoredJson.h"
#include "Text.h"
#include "Utf8.h"
#include "Uuid.h"
#include "platform/FileSystem.h"
#include "platform/Paths.h"

#include <algorithm>
#include <cerrno>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <vector>

// The JSON of the journal's batches and of the roads its items came along, as its file, its log
// and its intents hold them.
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

// Where a batch's object begins, at or after `from`: a "{" whose first key is one that only a
// batch has. A quote inside a JSON string is escaped, so no string's text matches; only damage
// could. npos when there is none.
size_t nextBatchStart(std::string_view text, size_t from) {
  static constexpr std::string_view batchKeys[] = {"commands", "date", "id", "items", "undone"};
  constexpr std::string_view blanks = " \t\r\n";
  for (size_t at = text.find('{', from); at != std::string_view::npos;
       at = text.find('{', at + 1)) {
    const size_t quote = text.find_first_not_of(blanks, at + 1);
    if (quote == std::string_view::npos || text[quote] != '"')
      continue;
    for (const std::string_view key : batchKeys) {
      const size_t after = quote + 1 + key.size();
      if (text.compare(quote + 1, key.size(), key) != 0 || after >= text.size() ||
          text[after] != '"')
        continue;
      const size_t colon = text.find_first_not_of(blanks, after + 1);
      if (colon != std::string_view::npos && text[colon] == ':')
        return at;
    }
  }
  return std::string_view::npos;
}

// One element of a JSON array from `start`, told apart by its brackets, braces and strings
// alone: its end, and what ends it (',' or ']', or '\0' when the text ends first).
struct ArrayElement {
  size_t end = 0;
  char ending = '\0';
};

ArrayElement scanElement(std::string_view text, size_t start) {
  size_t depth = 0;
  bool inString = false, escaped = false;
  for (size_t i = start; i < text.size(); ++i) {
    const char c = text[i];
    if (inString) {
      if (escaped)
        escaped = false;
      else if (c == '\\')
        escaped = true;
      else if (c == '"')
        inString = false;
      continue;
    }
    if (c == '"')
      inString = true;
    else if (c == '{' || c == '[')
      ++depth;
    else if ((c == '}' || c == ']') && depth > 0)
      --depth;
    else if (c == ']' || (c == ',' && depth == 0))
      return {i, c};
  }
  return {text.size(), '\0'};
}

bool isBlank(std::string_view part) {
  return part.find_first_not_of(" \t\r\n") == std::string_view::npos;
}

} // namespace

namespace journalCodec {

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

} // namespace journalCodec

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
  // Batch by batch: one that does not decode is dropped alone, whatever spoils it (a bad field,
  // a stray quote, a missing brace): the reading takes up again where the next batch begins.
  std::string_view rest = text;
  if (rest.starts_with("\xEF\xBB\xBF"))
    rest.remove_prefix(3);
  const size_t open = rest.find_first_not_of(" \t\r\n");
  if (open == std::string_view::npos || rest[open] != '[')
    return std::nullopt;
  std::vector<Batch> batches;
  size_t at = open + 1;
  bool separated = false, closed = false, lastRead = true;
  while (at <= rest.size() && !closed) {
    const ArrayElement element = scanElement(rest, at);
    const std::string_view part = rest.substr(at, element.end - at);
    // "[]" holds no element, nor does the end of a cut file after a comma; a blank one between
    // commas is one that does not decode.
    if (!separated && element.ending == ']' && isBlank(part)) {
      closed = true;
      at = element.end + 1;
      break;
    }
    if (element.ending == '\0' && isBlank(part))
      break;
    const json parsed = json::parse(part, nullptr, false);
    auto batch = decodeBatch(parsed);
    lastRead = batch.has_value();
    if (batch)
      batches.push_back(std::move(*batch));
    else
      ++*dropped;
    // A batch whole as JSON ends where its element ends, whether it decodes or not.
    if (batch || !parsed.is_discarded()) {
      separated = element.ending == ',';
      closed = element.ending == ']';
      at = element.end + 1;
      if (element.ending == '\0')
        break;
      continue;
    }
    // Damage (a stray quote, a missing brace) may have ended the element anywhere: what follows
    // is read from the next batch's start.
    const size_t first = rest.find_first_not_of(" \t\r\n", at);
    const size_t next = first == std::string_view::npos ? first : nextBatchStart(rest, first + 1);
    if (next == std::string_view::npos)
      return batches;
    at = next;
    separated = true;
  }
  // Cut between two batches, or followed by something: kept aside all the same.
  const bool whole = closed && isBlank(rest.substr(std::min(at, rest.size())));
  if (!whole && lastRead)
    ++*dropped;
  return batches;
}

} // namespace baylark
