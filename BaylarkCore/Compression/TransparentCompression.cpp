/*
 * Gives the compression types their stored names, labels, hashes and JSON form, and sums or
 * filters the files of a result. Two tables indexed by enum value translate enums to text and
 * back. Tuples of fields drive both directions of the JSON for the plain structs, and for most of
 * them the hash too, while records and results are converted by hand. Reading throws a JSON error
 * on an unknown enum name or an invalid id, so callers must expect exceptions from it.
 */
#include "TransparentCompression.h"

#include <array>
#include <nlohmann/json.hpp>
#include <tuple>

#include "JsonFields.h"
#include "Uuid.h"

namespace baylark::TransparentCompression {

using json_fields::Field;
using json_fields::putFields;
using json_fields::readFields;
using nlohmann::json;

namespace {

// One row per skip reason: `name` is the text written to JSON and looked up when reading, so it
// must be unique, while `label` is the wording returned by label().
struct ReasonName {
  SkipReason reason;
  std::string_view name;
  std::string_view label;
};

// A row's position must equal the numeric value of its reason, since rawValue and label index the
// table without searching. Surplus rows fail to compile, but missing ones are silently filled with
// empty entries. Changing a name makes JSON written with the old one unreadable; a label can
// change freely.
constexpr std::array<ReasonName, 26> reasonTable{{
    {SkipReason::alreadyCompressed, "alreadyCompressed", "Already compressed"},
    {SkipReason::tooSmall, "tooSmall", "Too small to gain anything"},
    {SkipReason::recentlyUsed, "recentlyUsed", "Used recently"},
    {SkipReason::compressedFormat, "compressedFormat", "Format is already compressed"},
    {SkipReason::hardLinked, "hardLinked", "Has several hard links"},
    {SkipReason::inUse, "inUse", "In use by an app"},
    {SkipReason::systemLocation, "systemLocation", "System location"},
    {SkipReason::cloudFile, "cloudFile", "Cloud file"},
    {SkipReason::appCode, "appCode", "App code"},
    {SkipReason::appDataStore, "appDataStore", "App library or live database"},
    {SkipReason::backup, "backup", "Backup"},
    {SkipReason::protectedFlags, "protectedFlags", "Locked or protected"},
    {SkipReason::trackedDocument, "trackedDocument", "Tracked document"},
    {SkipReason::notOwned, "notOwned", "Belongs to another user"},
    {SkipReason::sharedBlocks, "sharedBlocks", "Shares space with a copy, or sparse"},
    {SkipReason::resourceFork, "resourceFork", "Has a resource fork"},
    {SkipReason::lowSaving, "lowSaving", "Would save less than 20 %"},
    {SkipReason::unreadable, "unreadable", "Can't be read"},
    {SkipReason::unsupportedVolume, "unsupportedVolume", "Disk doesn't support compression"},
    {SkipReason::notRegularFile, "notRegularFile", "Not a regular file"},
    {SkipReason::excluded, "excluded", "Excluded"},
    {SkipReason::changed, "changed", "Changed meanwhile"},
    {SkipReason::notCompressible, "notCompressible", "Doesn't compress"},
    {SkipReason::notCompressed, "notCompressed", "Not compressed"},
    {SkipReason::insufficientSpace, "insufficientSpace", "Not enough free space"},
    {SkipReason::cancelled, "cancelled", "Cancelled"},
}};

// In the order of Outcome's values: rawValue casts the enum to an index and outcomeFromRawValue
// casts the index back, so a reordering on one side alone would swap meanings.
constexpr std::array<std::string_view, 4> outcomeNames{"compressed", "decompressed", "skipped",
                                                       "failed"};

// Mixes the seed's own shifted bits back in, so the same values combined in another order
// generally give another hash. The sums wrap as unsigned arithmetic. With a 64-bit size_t, seed 0
// and value 1 give 0x9e3779b97f4a7c16.
void combine(size_t &seed, size_t value) {
  seed ^= value + 0x9e3779b97f4a7c15ull + (seed << 6) + (seed >> 2);
}
template <typename T> void combineValue(size_t &seed, const T &value) {
  combine(seed, std::hash<T>()(value));
}
void combineName(size_t &seed, std::string_view name) {
  combine(seed, std::hash<std::string_view>()(name));
}
// Enums are hashed by name, so their hash doesn't depend on their numeric value. These overloads
// must stay above the optional template, or an optional holding an enum would use the generic one.
void combineValue(size_t &seed, SkipReason reason) { combineName(seed, rawValue(reason)); }
void combineValue(size_t &seed, Outcome outcome) { combineName(seed, rawValue(outcome)); }
template <typename T> void combineValue(size_t &seed, const std::optional<T> &value) {
  // Presence is mixed in before the value, so an empty optional takes one step and one holding 0
  // takes two; the two cases aren't hashed alike by construction.
  combine(seed, value.has_value());
  if (value)
    combineValue(seed, *value);
}

template <typename Owner, typename... Value>
size_t hashFields(const Owner &v, const std::tuple<Field<Owner, Value>...> &fields) {
  size_t seed = 0;
  // The comma fold visits the fields from left to right, so the order in the tuple is part of the
  // hash.
  std::apply([&](const auto &...field) { (combineValue(seed, v.*field.member), ...); }, fields);
  return seed;
}

json countsToJson(const ReasonCounts &counts) {
  // Starting from an explicit object makes empty counts come out as {} rather than null.
  json object = json::object();
  for (const auto &[reason, count] : counts)
    object[std::string(rawValue(reason))] = count;
  return object;
}

ReasonCounts countsFromJson(const json &object) {
  // An entry that countsByName rejects is turned into the same kind of exception, with id 501,
  // that the enum readers below throw.
  return json_fields::countsByName<SkipReason>(
      object, [](const std::string &name) { return skipReasonFromRawValue(name); },
      [&](const std::string &why) -> void { throw json::other_error::create(501, why, &object); });
}

std::vector<FileResult> withOutcomes(const std::vector<FileResult> &files,
                                     std::initializer_list<Outcome> outcomes) {
  // The files keep their order and are copied. An outcome listed twice would add its files twice,
  // so callers name each one once.
  std::vector<FileResult> chosen;
  for (const FileResult &file : files)
    for (Outcome outcome : outcomes)
      if (file.outcome == outcome)
        chosen.push_back(file);
  return chosen;
}

// The strings are the JSON keys, and the same tuple serves writing, reading and hashing. A member
// left out here is neither stored nor hashed; renaming a key changes the stored format.
constexpr std::tuple candidateFields{Field{"path", &Candidate::path},
                                     Field{"logicalBytes", &Candidate::logicalBytes},
                                     Field{"allocatedBytes", &Candidate::allocatedBytes},
                                     Field{"estimatedSavedBytes", &Candidate::estimatedSavedBytes},
                                     Field{"modified", &Candidate::modified},
                                     Field{"accessed", &Candidate::accessed},
                                     Field{"device", &Candidate::device},
                                     Field{"inode", &Candidate::inode},
                                     Field{"topFolder", &Candidate::topFolder}};

constexpr std::tuple folderSummaryFields{
    Field{"path", &FolderSummary::path}, Field{"candidateCount", &FolderSummary::candidateCount},
    Field{"allocatedBytes", &FolderSummary::allocatedBytes},
    Field{"estimatedSavedBytes", &FolderSummary::estimatedSavedBytes}};

// Used for JSON only; unlike the other field tuples here, it has no hashValue built on it.
constexpr std::tuple planFields{Field{"roots", &CompressionPlan::roots},
                                Field{"minimumAgeDays", &CompressionPlan::minimumAgeDays},
                                Field{"candidates", &CompressionPlan::candidates},
                                Field{"folders", &CompressionPlan::folders},
                                Field{"allocatedBytes", &CompressionPlan::allocatedBytes},
                                Field{"estimatedSavedBytes", &CompressionPlan::estimatedSavedBytes},
                                Field{"filesExamined", &CompressionPlan::filesExamined},
                                Field{"skippedFiles", &CompressionPlan::skippedFiles},
                                Field{"skippedFolders", &CompressionPlan::skippedFolders},
                                Field{"duration", &CompressionPlan::duration},
                                Field{"wasCancelled", &CompressionPlan::wasCancelled}};

constexpr std::tuple fileResultFields{Field{"path", &FileResult::path},
                                      Field{"outcome", &FileResult::outcome},
                                      Field{"reason", &FileResult::reason},
                                      Field{"message", &FileResult::message},
                                      Field{"logicalBytes", &FileResult::logicalBytes},
                                      Field{"allocatedBefore", &FileResult::allocatedBefore},
                                      Field{"allocatedAfter", &FileResult::allocatedAfter},
                                      Field{"modified", &FileResult::modified},
                                      Field{"savingEstimated", &FileResult::savingEstimated}};

using Entry = CompressionRecord::Entry;
// An entry has no outcome, reason or message, unlike a FileResult.
constexpr std::tuple entryFields{Field{"path", &Entry::path},
                                 Field{"logicalBytes", &Entry::logicalBytes},
                                 Field{"allocatedBefore", &Entry::allocatedBefore},
                                 Field{"allocatedAfter", &Entry::allocatedAfter},
                                 Field{"modified", &Entry::modified},
                                 Field{"savingEstimated", &Entry::savingEstimated}};

} // namespace

// Skip counts are stored as an object keyed by reason name.
void putValue(json &object, const char *key, const ReasonCounts &counts) {
  object[key] = countsToJson(counts);
}
void readValue(const json &object, const char *key, ReasonCounts &counts) {
  // at() throws when the key is missing, so an absent object is an error and not the same as empty
  // counts.
  counts = countsFromJson(object.at(key));
}

std::string_view rawValue(SkipReason reason) {
  // The index isn't checked, so `reason` must be a declared value. The view points into the
  // constant table and stays valid for the whole run of the program.
  return reasonTable[static_cast<size_t>(reason)].name;
}

std::optional<SkipReason> skipReasonFromRawValue(std::string_view text) {
  // The match is exact, including case: "tooSmall" is found, "toosmall" gives nullopt. Callers
  // decide whether that is an error.
  for (const ReasonName &entry : reasonTable)
    if (entry.name == text)
      return entry.reason;
  return std::nullopt;
}

const std::vector<SkipReason> &allSkipReasons() {
  // Built on the first call, which the language makes thread-safe for a local static, and then
  // shared. The order is that of the table, and the returned reference stays valid.
  static const std::vector<SkipReason> all = [] {
    std::vector<SkipReason> list;
    for (const ReasonName &entry : reasonTable)
      list.push_back(entry.reason);
    return list;
  }();
  return all;
}

std::string_view label(SkipReason reason) { return reasonTable[static_cast<size_t>(reason)].label; }

std::string_view rawValue(Outcome outcome) { return outcomeNames[static_cast<size_t>(outcome)]; }

std::optional<Outcome> outcomeFromRawValue(std::string_view text) {
  // The index of the matching name is the enum value: "skipped" stands at index 2 and becomes the
  // Outcome with value 2.
  for (size_t i = 0; i < outcomeNames.size(); ++i)
    if (outcomeNames[i] == text)
      return static_cast<Outcome>(i);
  return std::nullopt;
}

double Candidate::savingRatio() const {
  // Avoids dividing by zero for a file with no allocated space. Otherwise 1024 estimated bytes out
  // of 4096 allocated give 0.25.
  if (allocatedBytes < 1)
    return 0;
  return static_cast<double>(estimatedSavedBytes) / static_cast<double>(allocatedBytes);
}

int64_t CompressionRecord::savedBytes() const {
  int64_t sum = 0;
  for (const Entry &entry : entries)
    sum += entry.savedBytes();
  return sum;
}

std::vector<std::string> CompressionRecord::paths() const {
  // One path per entry, in entry order; duplicates aren't removed.
  std::vector<std::string> list;
  for (const Entry &entry : entries)
    list.push_back(entry.path);
  return list;
}

int64_t CompressionResult::savedBytes() const {
  int64_t sum = 0;
  // Files of each outcome enter the sum, so FileResult::savedBytes decides what a skipped or
  // failed one adds. No files give 0.
  for (const FileResult &file : files)
    sum += file.savedBytes();
  return sum;
}

std::vector<FileResult> CompressionResult::succeeded() const {
  // Both directions count as success, so this works for compressing and decompressing runs alike.
  return withOutcomes(files, {Outcome::compressed, Outcome::decompressed});
}
std::vector<FileResult> CompressionResult::skipped() const {
  return withOutcomes(files, {Outcome::skipped});
}
std::vector<FileResult> CompressionResult::failed() const {
  return withOutcomes(files, {Outcome::failed});
}

size_t hashValue(const Candidate &v) { return hashFields(v, candidateFields); }

size_t hashValue(const FolderSummary &v) { return hashFields(v, folderSummaryFields); }

size_t hashValue(const FileResult &v) { return hashFields(v, fileResultFields); }

size_t hashValue(const CompressionRecord::Entry &v) { return hashFields(v, entryFields); }

// Written by hand because the entries are a list whose elements are hashed through their own
// hashValue. They are mixed in sequence, so records with the same entries in another order
// generally hash differently.
size_t hashValue(const CompressionRecord &v) {
  size_t seed = 0;
  combineValue(seed, v.id);
  combineValue(seed, v.date);
  for (const auto &entry : v.entries)
    combine(seed, hashValue(entry));
  return seed;
}

void to_json(json &j, SkipReason value) { j = std::string(rawValue(value)); }
void from_json(const json &j, SkipReason &value) {
  // get throws by itself when the value isn't a string. An unknown name throws below, before
  // `value` is touched.
  const auto reason = skipReasonFromRawValue(j.get<std::string>());
  if (!reason)
    throw json::other_error::create(501, "unknown skip reason", &j);
  value = *reason;
}

void to_json(json &j, Outcome value) { j = std::string(rawValue(value)); }
void from_json(const json &j, Outcome &value) {
  // Behaves as the reader for SkipReason does: a wrong type or an unknown name throws, and `value`
  // keeps its old content.
  const auto outcome = outcomeFromRawValue(j.get<std::string>());
  if (!outcome)
    throw json::other_error::create(501, "unknown outcome", &j);
  value = *outcome;
}

void to_json(json &j, const Candidate &v) { putFields(j, v, candidateFields); }
void from_json(const json &j, Candidate &v) { readFields(j, v, candidateFields); }

void to_json(json &j, const FolderSummary &v) { putFields(j, v, folderSummaryFields); }
void from_json(const json &j, FolderSummary &v) { readFields(j, v, folderSummaryFields); }

void to_json(json &j, const CompressionPlan &v) { putFields(j, v, planFields); }
void from_json(const json &j, CompressionPlan &v) { readFields(j, v, planFields); }

void to_json(json &j, const FileResult &v) { putFields(j, v, fileResultFields); }
void from_json(const json &j, FileResult &v) { readFields(j, v, fileResultFields); }

void to_json(json &j, const CompressionRecord::Entry &v) { putFields(j, v, entryFields); }
void from_json(const json &j, CompressionRecord::Entry &v) { readFields(j, v, entryFields); }

void to_json(json &j, const CompressionRecord &v) {
  // The braces form a JSON object because each element is a pair that starts with a string;
  // nlohmann's list constructor would otherwise build an array.
  j = {{"id", v.id}, {"date", v.date}, {"entries", v.entries}};
}
void from_json(const json &j, CompressionRecord &v) {
  // The id is checked and brought to its canonical form before anything is assigned, so an invalid
  // one leaves `v` unchanged. A later field that fails to read throws after the id has already
  // been replaced.
  const auto id = uuid::canonical(j.at("id").get<std::string>());
  if (!id)
    throw json::other_error::create(501, "id is not a UUID", &j);
  v.id = *id;
  v.date = j.at("date").get<double>();
  v.entries = j.at("entries").get<std::vector<CompressionRecord::Entry>>();
}

void to_json(json &j, const CompressionResult &v) {
  j = {{"files", v.files},
       {"duration", v.duration},
       {"wasCancelled", v.wasCancelled},
       {"record", v.record}};
  // The key is written only when there are leftovers: the first access creates a null value, which
  // push_back turns into an array. With an empty list the loop never runs and the key is absent.
  for (const SwapLeftover &leftover : v.leftovers)
    j["leftovers"].push_back(toJson(leftover));
}
void from_json(const json &j, CompressionResult &v) {
  v.files = j.at("files").get<std::vector<FileResult>>();
  v.duration = j.at("duration").get<double>();
  v.wasCancelled = j.at("wasCancelled").get<bool>();
  v.record = j.at("record").get<CompressionRecord>();
  // Cleared first because `v` may already hold leftovers and the loop below only appends. A
  // missing key then reads as an empty list, matching what the writer does, while the four keys
  // above are required.
  v.leftovers.clear();
  if (const auto found = j.find("leftovers"); found != j.end())
    for (const json &leftover : *found)
      v.leftovers.push_back(swapLeftoverFromJson(leftover));
}

} // namespace baylark::TransparentCompression
