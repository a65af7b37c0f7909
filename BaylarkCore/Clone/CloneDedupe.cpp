/*
 * Converts the results of clone deduplication to JSON and back, maps their enums to names, and
 * derives counts and a progress fraction from them. The toJson overloads nest, from a result down
 * to its single entries, and the FromJson readers mirror them key by key. The readers go through
 * small checked helpers that throw std::invalid_argument, so a caller has one error type to catch.
 * A history record has two forms, with the date as a number or as ISO 8601 text; both share
 * historyJson and historyFrom, which take the date conversion as a function.
 */
#include "CloneDedupe.h"
#include "JsonFields.h"
#include "StoredJson.h"
#include "Uuid.h"

#include "IsoDate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>

namespace baylark::CloneDedupe {

using json = nlohmann::json;

namespace {

// The position of a name is the numeric value of its SkipReason, so both lists must keep the same
// order: index 15 is "alreadyShared" here and in the enum. The size must equal the number of
// names, as spare places would hold null pointers that fromName compares with. The names also go
// into the JSON, so changing one makes older text with it unreadable.
constexpr std::array<const char *, 22> skipReasonNames = {
    "hardLinked",        "dataless",          "cloudStorage",  "systemLocation",
    "appCode",           "mediaLibrary",      "backup",        "trash",
    "excluded",          "lockedFlags",       "purgeable",     "notOwned",
    "folderNotWritable", "unsupportedVolume", "unreadable",    "alreadyShared",
    "changed",           "contentChanged",    "keeperChanged", "inUse",
    "attachedDiskImage", "cancelled"};
// In the order of Progress::Phase, by the same rule as the skip reasons.
constexpr std::array<const char *, 5> phaseNames = {"scanning", "comparing", "hashing", "replacing",
                                                    "finished"};
// In the order of FileOutcome::Status.
constexpr std::array<const char *, 3> statusNames = {"replaced", "skipped", "failed"};

// Looks the text up from the front and turns the index found into the enum value: "hashing" is at
// index 2 of phaseNames and gives Phase::hashing. The match is exact, and an unknown name gives
// nothing, so the caller decides whether that is an error.
template <typename Enum, size_t N>
std::optional<Enum> fromName(const std::array<const char *, N> &names, const std::string &text) {
  for (size_t i = 0; i < N; ++i)
    if (text == names[i])
      return static_cast<Enum>(i);
  return std::nullopt;
}

// Being noreturn, it lets the readers use an optional or a value right after the check without an
// else branch.
[[noreturn]] void invalid(const std::string &what) { throw std::invalid_argument(what); }

// A key holding null counts as missing. The reference returned points into the object, which must
// outlive it.
const json &required(const json &object, const char *key) {
  if (!object.is_object())
    invalid("not an object");
  // Reached only for an object, so that an array or a string in its place is told apart from a
  // missing key.
  const auto it = object.find(key);
  if (it == object.end() || it->is_null())
    invalid(std::string("missing \"") + key + "\"");
  return *it;
}

// Null counts as absent here too. It does not check that it was given an object: its callers have
// already read a required key from the same one.
const json *optional(const json &object, const char *key) {
  const auto it = object.find(key);
  return it == object.end() || it->is_null() ? nullptr : &*it;
}

std::string text(const json &value, const char *key) {
  if (!value.is_string())
    invalid(std::string("\"") + key + "\" is not a string");
  return value.get<std::string>();
}

// Accepts only numbers stored as integers, so 1.0 is refused. The library keeps a parsed
// non-negative number as unsigned, but one built in code from a signed type as signed even when
// positive, which is why both kinds are handled in each branch.
template <typename Int> Int integer(const json &value, const char *key) {
  if (!value.is_number_integer())
    invalid(std::string("\"") + key + "\" is not an integer");
  if constexpr (std::is_unsigned_v<Int>) {
    if (value.is_number_unsigned())
      return static_cast<Int>(value.get<uint64_t>());
    // Negative values must be stopped before the cast, which would turn -1 into
    // 18446744073709551615.
    if (value.get<int64_t>() < 0)
      invalid(std::string("\"") + key + "\" is negative");
    return static_cast<Int>(value.get<int64_t>());
  } else {
    // Tested before the value is read as int64_t: 9223372036854775808 would wrap to the lowest
    // negative number and then pass the range test below.
    if (value.is_number_unsigned() && value.get<uint64_t>() > uint64_t(INT64_MAX))
      invalid(std::string("\"") + key + "\" is out of range");
    const int64_t v = value.get<int64_t>();
    // Matters for types narrower than 64 bits: a device of 3000000000 fits int64_t but is above
    // the int32_t limit of 2147483647.
    if (v < std::numeric_limits<Int>::min() || v > std::numeric_limits<Int>::max())
      invalid(std::string("\"") + key + "\" is out of range");
    return static_cast<Int>(v);
  }
}

template <typename Int> Int requiredInt(const json &object, const char *key) {
  return integer<Int>(required(object, key), key);
}

// Takes integers as well, so 5 reads as 5.0. A NaN or infinity is written by the library as null
// and therefore comes back as a missing key.
double number(const json &object, const char *key) {
  const json &value = required(object, key);
  if (!value.is_number())
    invalid(std::string("\"") + key + "\" is not a number");
  return value.get<double>();
}

// Strict: 0 and 1 are not taken for false and true.
bool boolean(const json &object, const char *key) {
  const json &value = required(object, key);
  if (!value.is_boolean())
    invalid(std::string("\"") + key + "\" is not a Boolean");
  return value.get<bool>();
}

// The check is needed because a range-for over other JSON values runs too: over an object it
// visits the values, over a plain number the number itself.
const json &array(const json &object, const char *key) {
  const json &value = required(object, key);
  if (!value.is_array())
    invalid(std::string("\"") + key + "\" is not an array");
  return value;
}

// For places where an unknown name must end the reading rather than be dropped.
SkipReason reasonFrom(const std::string &name) {
  const auto reason = skipReasonFromRawValue(name);
  if (!reason)
    invalid("unknown skip reason \"" + name + "\"");
  return *reason;
}

// The date function decides the only part in which the two forms of a record differ.
json historyJson(const HistoryRecord &value, const std::function<json(double)> &date) {
  // Started as an array so that a record without entries is written as [] and not as null, which
  // the reader would refuse.
  json entries = json::array();
  for (const auto &entry : value.entries)
    entries.push_back(toJson(entry));
  return {{"id", value.id},
          {"date", date(value.date)},
          {"entries", std::move(entries)},
          {"estimatedFreedBytes", value.estimatedFreedBytes},
          {"measuredFreedBytes", value.measuredFreedBytes},
          {"duration", value.duration}};
}

// The counterpart of historyJson. The date function gets the value after the check for null but
// has to check its type itself.
HistoryRecord historyFrom(const json &object, const std::function<double(const json &)> &date) {
  HistoryRecord record;
  const auto id = uuid::canonical(text(required(object, "id"), "id"));
  if (!id)
    invalid("\"id\" is not a UUID");
  // The id kept is the form that uuid::canonical returned, not the text as read.
  record.id = *id;
  record.date = date(required(object, "date"));
  for (const json &entry : array(object, "entries"))
    record.entries.push_back(historyEntryFromJson(entry));
  record.estimatedFreedBytes = requiredInt<uint64_t>(object, "estimatedFreedBytes");
  record.measuredFreedBytes = requiredInt<int64_t>(object, "measuredFreedBytes");
  record.duration = number(object, "duration");
  return record;
}

} // namespace

// The keeper comes first, then the duplicates, then the files already shared. allPaths uses the
// same order, so an index means the same file in both.
std::vector<DuplicateFile> DuplicateGroup::allFiles() const {
  std::vector<DuplicateFile> files{keeper};
  files.insert(files.end(), duplicates.begin(), duplicates.end());
  files.insert(files.end(), alreadyShared.begin(), alreadyShared.end());
  return files;
}

std::vector<std::string> DuplicateGroup::allPaths() const {
  // By the files themselves: a copy of each would carry its road too.
  std::vector<std::string> paths{keeper.path};
  for (const auto &file : duplicates)
    paths.push_back(file.path);
  for (const auto &file : alreadyShared)
    paths.push_back(file.path);
  return paths;
}

int DuplicateGroup::fileCount() const {
  // The 1 is the keeper: with two duplicates and one file already shared the count is 4.
  return 1 + static_cast<int>(duplicates.size() + alreadyShared.size());
}

// Indexes without a range check, so the value must be one of the enumerators.
std::string rawValue(SkipReason reason) { return skipReasonNames[static_cast<size_t>(reason)]; }

std::optional<SkipReason> skipReasonFromRawValue(const std::string &text) {
  return fromName<SkipReason>(skipReasonNames, text);
}

// Built once, on the first call, from the name table and in enum order. The reference stays valid
// for later calls, so callers need not copy the list.
const std::vector<SkipReason> &allSkipReasons() {
  static const std::vector<SkipReason> all = [] {
    std::vector<SkipReason> reasons;
    for (size_t i = 0; i < skipReasonNames.size(); ++i)
      reasons.push_back(static_cast<SkipReason>(i));
    return reasons;
  }();
  return all;
}

std::string rawValue(Progress::Phase phase) { return phaseNames[static_cast<size_t>(phase)]; }
std::optional<Progress::Phase> phaseFromRawValue(const std::string &text) {
  return fromName<Progress::Phase>(phaseNames, text);
}
std::string rawValue(FileOutcome::Status status) {
  return statusNames[static_cast<size_t>(status)];
}
std::optional<FileOutcome::Status> statusFromRawValue(const std::string &text) {
  return fromName<FileOutcome::Status>(statusNames, text);
}

// Bytes count as soon as their total is set: 30 of 120 gives 0.25 whatever the file counts say.
// With no byte total, as while comparing, the files decide. The cap keeps 150 of 120 at 1.0, and
// testing the totals first avoids a division by zero.
std::optional<double> Progress::fraction() const {
  if (bytesTotal != 0)
    return std::min(static_cast<double>(bytesDone) / static_cast<double>(bytesTotal), 1.0);
  if (filesTotal >= 1)
    return std::min(static_cast<double>(filesDone) / static_cast<double>(filesTotal), 1.0);
  return std::nullopt;
}

// Counted anew on each call, so it follows changes to the outcomes. With skippedCount and
// failedCount it adds up to the number of outcomes, as a status has just these three values.
int DedupeResult::replacedCount() const {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto &o) {
    return o.status == FileOutcome::Status::replaced;
  }));
}
int DedupeResult::skippedCount() const {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto &o) {
    return o.status == FileOutcome::Status::skipped;
  }));
}
int DedupeResult::failedCount() const {
  return static_cast<int>(std::count_if(outcomes.begin(), outcomes.end(), [](const auto &o) {
    return o.status == FileOutcome::Status::failed;
  }));
}

json toJson(const FileStamp &v) {
  return {{"device", v.device},
          {"inode", v.inode},
          {"size", v.size},
          {"modifiedSeconds", v.modifiedSeconds},
          {"modifiedNanoseconds", v.modifiedNanoseconds}};
}

json toJson(const DuplicateFile &v) {
  json object = {{"path", v.path},
                 {"stamp", toJson(v.stamp)},
                 {"allocated", v.allocated},
                 {"created", v.created},
                 {"modified", v.modified},
                 {"cloneID", v.cloneID},
                 {"sharesAllBlocks", v.sharesAllBlocks}};
  // Left out when not known, which a 0 would not tell apart from a file without private bytes.
  if (v.privateBytes)
    object["privateBytes"] = *v.privateBytes;
  return object;
}

json toJson(const DuplicateGroup &v) {
  json duplicates = json::array(), shared = json::array();
  for (const auto &file : v.duplicates)
    duplicates.push_back(toJson(file));
  for (const auto &file : v.alreadyShared)
    shared.push_back(toJson(file));
  return {{"id", v.id},
          {"sha256", v.sha256},
          {"size", v.size},
          {"keeper", toJson(v.keeper)},
          {"duplicates", std::move(duplicates)},
          {"alreadyShared", std::move(shared)},
          {"reclaimableBytes", v.reclaimableBytes}};
}

json toJson(const DedupeReport &v) {
  json groups = json::array();
  for (const auto &group : v.groups)
    groups.push_back(toJson(group));
  // An object from reason name to count. Started as an object so that no skips gives {} rather
  // than null, which the reader takes for a missing key.
  json skipped = json::object();
  for (const auto &[reason, count] : v.skipped)
    skipped[rawValue(reason)] = count;
  return {{"groups", std::move(groups)},      {"reclaimableBytes", v.reclaimableBytes},
          {"filesExamined", v.filesExamined}, {"filesHashed", v.filesHashed},
          {"bytesHashed", v.bytesHashed},     {"skipped", std::move(skipped)},
          {"duration", v.duration},           {"wasCancelled", v.wasCancelled},
          {"minimumBytes", v.minimumBytes}};
}

json toJson(const FileOutcome &v) {
  json object = {{"path", v.path},
                 {"keeperPath", v.keeperPath},
                 {"size", v.size},
                 {"status", rawValue(v.status)},
                 {"freedBytes", v.freedBytes}};
  if (v.reason)
    object["reason"] = rawValue(*v.reason);
  if (v.message)
    object["message"] = *v.message;
  return object;
}

json toJson(const HistoryRecord::Entry &v) {
  return {{"path", v.path},
          {"keeperPath", v.keeperPath},
          {"size", v.size},
          {"freedBytes", v.freedBytes},
          {"sha256", v.sha256}};
}

// Keeps the fraction of the date, unlike jsonData, which cuts it to the whole second.
json toJson(const HistoryRecord &v) {
  return historyJson(v, [](double date) { return json(date); });
}

json toJson(const DedupeResult &v) {
  json outcomes = json::array();
  for (const auto &outcome : v.outcomes)
    outcomes.push_back(toJson(outcome));
  json j = {{"outcomes", std::move(outcomes)},
            {"estimatedFreedBytes", v.estimatedFreedBytes},
            {"measuredFreedBytes", v.measuredFreedBytes},
            {"duration", v.duration},
            {"wasCancelled", v.wasCancelled},
            {"record", toJson(v.record)}};
  // The key comes into being with the first push_back, which turns the new null value into an
  // array. Without leftovers it is absent, and the reader allows for that.
  for (const SwapLeftover &leftover : v.leftovers)
    j["leftovers"].push_back(baylark::toJson(leftover));
  return j;
}

// The values follow the order of the fields in FileStamp. Inode and size have one type, so
// swapping them would still compile.
FileStamp fileStampFromJson(const json &o) {
  return {requiredInt<int32_t>(o, "device"), requiredInt<uint64_t>(o, "inode"),
          requiredInt<uint64_t>(o, "size"), requiredInt<int64_t>(o, "modifiedSeconds"),
          requiredInt<int64_t>(o, "modifiedNanoseconds")};
}

// The folder road stays empty, and since equality compares it too, a file that had one is not
// equal to itself after a round trip.
DuplicateFile duplicateFileFromJson(const json &o) {
  DuplicateFile file;
  file.path = text(required(o, "path"), "path");
  file.stamp = fileStampFromJson(required(o, "stamp"));
  file.allocated = requiredInt<uint64_t>(o, "allocated");
  if (const json *value = optional(o, "privateBytes"))
    file.privateBytes = integer<uint64_t>(*value, "privateBytes");
  file.created = number(o, "created");
  file.modified = number(o, "modified");
  file.cloneID = requiredInt<uint64_t>(o, "cloneID");
  file.sharesAllBlocks = boolean(o, "sharesAllBlocks");
  return file;
}

// Sizes and the reclaimable bytes are taken as written, not worked out again from the files.
DuplicateGroup duplicateGroupFromJson(const json &o) {
  DuplicateGroup group;
  group.id = text(required(o, "id"), "id");
  group.sha256 = text(required(o, "sha256"), "sha256");
  group.size = requiredInt<uint64_t>(o, "size");
  group.keeper = duplicateFileFromJson(required(o, "keeper"));
  for (const json &file : array(o, "duplicates"))
    group.duplicates.push_back(duplicateFileFromJson(file));
  for (const json &file : array(o, "alreadyShared"))
    group.alreadyShared.push_back(duplicateFileFromJson(file));
  group.reclaimableBytes = requiredInt<uint64_t>(o, "reclaimableBytes");
  return group;
}

DedupeReport dedupeReportFromJson(const json &o) {
  DedupeReport report;
  for (const json &group : array(o, "groups"))
    report.groups.push_back(duplicateGroupFromJson(group));
  report.reclaimableBytes = requiredInt<uint64_t>(o, "reclaimableBytes");
  report.filesExamined = requiredInt<int64_t>(o, "filesExamined");
  report.filesHashed = requiredInt<int64_t>(o, "filesHashed");
  report.bytesHashed = requiredInt<uint64_t>(o, "bytesHashed");
  // The shared helper is handed both the lookup of a name and the way to report an error.
  report.skipped = json_fields::countsByName<SkipReason>(
      required(o, "skipped"), [](const std::string &name) { return skipReasonFromRawValue(name); },
      invalid);
  report.duration = number(o, "duration");
  report.wasCancelled = boolean(o, "wasCancelled");
  report.minimumBytes = requiredInt<uint64_t>(o, "minimumBytes");
  return report;
}

FileOutcome fileOutcomeFromJson(const json &o) {
  FileOutcome outcome;
  outcome.path = text(required(o, "path"), "path");
  outcome.keeperPath = text(required(o, "keeperPath"), "keeperPath");
  outcome.size = requiredInt<uint64_t>(o, "size");
  const auto status = statusFromRawValue(text(required(o, "status"), "status"));
  if (!status)
    invalid("unknown status");
  outcome.status = *status;
  // The reason is read whatever the status is; the two are not checked against each other.
  if (const json *value = optional(o, "reason"))
    outcome.reason = reasonFrom(text(*value, "reason"));
  if (const json *value = optional(o, "message"))
    outcome.message = text(*value, "message");
  outcome.freedBytes = requiredInt<uint64_t>(o, "freedBytes");
  return outcome;
}

// Filled by position, so the order must be that of the fields in Entry: path and keeperPath are
// both strings and would swap unnoticed.
HistoryRecord::Entry historyEntryFromJson(const json &o) {
  return {text(required(o, "path"), "path"), text(required(o, "keeperPath"), "keeperPath"),
          requiredInt<uint64_t>(o, "size"), requiredInt<uint64_t>(o, "freedBytes"),
          text(required(o, "sha256"), "sha256")};
}

HistoryRecord historyRecordFromJson(const json &o) {
  return historyFrom(o, [](const json &value) {
    if (!value.is_number())
      invalid("\"date\" is not a number");
    return value.get<double>();
  });
}

DedupeResult dedupeResultFromJson(const json &o) {
  DedupeResult result;
  for (const json &outcome : array(o, "outcomes"))
    result.outcomes.push_back(fileOutcomeFromJson(outcome));
  result.estimatedFreedBytes = requiredInt<uint64_t>(o, "estimatedFreedBytes");
  result.measuredFreedBytes = requiredInt<int64_t>(o, "measuredFreedBytes");
  result.duration = number(o, "duration");
  result.wasCancelled = boolean(o, "wasCancelled");
  result.record = historyRecordFromJson(required(o, "record"));
  // Unlike the other lists this one may be missing, which means no leftovers. The calls above have
  // already made sure that this is an object.
  if (const auto found = o.find("leftovers"); found != o.end()) {
    // Turns the library's own exceptions into std::invalid_argument, like the other errors of the
    // readers.
    try {
      for (const json &leftover : *found)
        result.leftovers.push_back(swapLeftoverFromJson(leftover));
    } catch (const json::exception &error) {
      invalid(error.what());
    }
  }
  return result;
}

std::string HistoryRecord::jsonData() const {
  // Checked up front because the library would write such a number as null, and fromJSON would
  // then refuse the record.
  if (!std::isfinite(duration))
    invalid("duration is not a finite number");
  // Rounds down, also before 1970: 1.9 becomes 1 and -0.5 becomes -1, where a bare cast would give
  // 0. A date with a fraction therefore does not come back equal.
  auto text = storedJsonText(historyJson(*this, [](double date) {
    return json(formatIsoDate(static_cast<int64_t>(std::floor(date))));
  }));
  if (!text)
    invalid("a path is not valid UTF-8");
  return *text;
}

HistoryRecord HistoryRecord::fromJSON(const std::string &data) {
  json parsed;
  // Only the parsing needs the translation of exceptions; historyFrom reports its own through
  // invalid.
  try {
    parsed = json::parse(data);
  } catch (const json::exception &error) {
    invalid(error.what());
  }
  return historyFrom(parsed, [](const json &value) {
    // ISO 8601 allows a dot or a comma before a fraction, so both are looked for, and before
    // parsing, so that the refusal does not depend on what parseIsoDate accepts.
    const std::string date = text(value, "date");
    // Whole seconds only: the encoder never writes a fraction.
    if (date.find('.') != std::string::npos || date.find(',') != std::string::npos)
      invalid("\"date\" has a fraction of a second");
    const auto seconds = parseIsoDate(date);
    if (!seconds)
      invalid("\"date\" is not an ISO 8601 date");
    return static_cast<double>(*seconds);
  });
}

} // namespace baylark::CloneDedupe
