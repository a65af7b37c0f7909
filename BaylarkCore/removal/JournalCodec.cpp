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

// The text of each element of a JSON array, told apart by its brackets, braces and strings
// alone: what one element holds (a byte that is not UTF-8, a bad escape) spoils that one only.
// `whole` is false when the text does not end as an array does (a cut file, text after it);
// the unclosed rest is one more element. Nothing when the text is no array at all.
struct ArrayElements {
  std::vector<std::string_view> elements;
  bool whole = true;
};

std::optional<ArrayElements> arrayElements(std::string_view text) {
  const auto isBlank = [](std::string_view part) {
    return part.find_first_not_of(" \t\r\n") == std::string_view::npos;
  };
  if (text.starts_with("\xEF\xBB\xBF"))
    text.remove_prefix(3);
  size_t i = text.find_first_not_of(" \t\r\n");
  if (i == std::string_view::npos || text[i] != '[')
    return std::nullopt;
  ArrayElements array;
  size_t start = ++i, depth = 0;
  bool inString = false, escaped = false, separated = false, closed = false;
  for (; i < text.size() && !closed; ++i) {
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
    if (c == '"') {
      inString = true;
    } else if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && depth > 0) {
      --depth;
    } else if (c == ']' || (c == ',' && depth == 0)) {
      const std::string_view element = text.substr(start, i - start);
      // "[]" holds no element; a blank one between commas is one that does not decode.
      if (separated || c == ',' || !isBlank(element))
        array.elements.push_back(element);
      separated = c == ',';
      closed = c == ']';
      start = i + 1;
    }
  }
  if (!closed) {
    if (!isBlank(text.substr(start)))
      array.elements.push_back(text.substr(start));
    array.whole = false;
  } else if (!isBlank(text.substr(i))) {
    array.whole = false;
  }
  return array;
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
  // Batch by batch: one that does not parse is dropped alone, as one with a bad field is.
  const auto array = arrayElements(text);
  if (!array)
    return std::nullopt;
  std::vector<Batch> batches;
  bool lastRead = true;
  for (const std::string_view element : array->elements) {
    auto batch = decodeBatch(json::parse(element, nullptr, false));
    lastRead = batch.has_value();
    if (batch)
      batches.push_back(std::move(*batch));
    else
      ++*dropped;
  }
  // Cut between two batches, or followed by something: kept aside all the same.
  if (!array->whole && lastRead)
    ++*dropped;
  return batches;
}

} // namespace baylark
