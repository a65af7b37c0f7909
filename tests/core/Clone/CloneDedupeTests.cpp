/*
 * Checks the JSON forms of the deduplication types and the values derived from them. Most tests
 * build an object, write it, read it back and compare, then alter one key of the written JSON to
 * see whether the reader tolerates or refuses it. Bad input is expected to surface as
 * std::invalid_argument. History records have their own text format, with a fixed key order and
 * whole-second dates, and are checked both as text and after reading.
 */
#include "CloneDedupe.h"

#include <gtest/gtest.h>

namespace {

using namespace baylark::CloneDedupe;
using nlohmann::json;

DuplicateFile sampleFile() {
  DuplicateFile file;
  file.path = "/data/a/movie.mkv";
  file.stamp = {5, 42, 5000000, 1700000000, 123456789};
  file.allocated = 5001216;
  file.created = 1699999999.5;
  // This literal is a double, and doubles near 1.7 billion lie about 0.24 microseconds apart, so
  // the last digits are already rounded here. The round trips below compare for equality, so
  // writing must not lose any more.
  file.modified = 1700000000.123456789;
  return file;
}

TEST(CloneDedupe, AbsentAndNullPrivateBytesReadTheSame) {
  const DuplicateFile file = sampleFile();
  json written = toJson(file);
  EXPECT_FALSE(written.contains("privateBytes"));
  EXPECT_EQ(duplicateFileFromJson(written), file);
  written["privateBytes"] = nullptr;
  EXPECT_EQ(duplicateFileFromJson(written), file);
  DuplicateFile withPrivate = file;
  // Zero is a known value, distinct from no value: it has to survive the round trip and must not
  // compare equal to a file without the field.
  withPrivate.privateBytes = 0;
  EXPECT_EQ(duplicateFileFromJson(toJson(withPrivate)), withPrivate);
  EXPECT_NE(withPrivate, file);
}

TEST(CloneDedupe, RequiredKeysAndTypesAreEnforced) {
  const json good = toJson(sampleFile());
  // For these keys null is as bad as a missing key, unlike privateBytes, where both mean no value.
  for (const char *key : {"path", "stamp", "allocated", "created", "cloneID", "sharesAllBlocks"}) {
    json missing = good;
    missing.erase(key);
    EXPECT_THROW(duplicateFileFromJson(missing), std::invalid_argument) << key;
    json null = good;
    null[key] = nullptr;
    EXPECT_THROW(duplicateFileFromJson(null), std::invalid_argument) << key;
  }
  json wrongType = good;
  // A number inside a string is not converted.
  wrongType["allocated"] = "12";
  EXPECT_THROW(duplicateFileFromJson(wrongType), std::invalid_argument);
  json extra = good;
  // Unknown keys are ignored, so data carrying additional fields still reads.
  extra["unknown"] = 1;
  EXPECT_EQ(duplicateFileFromJson(extra), sampleFile());
}

TEST(CloneDedupe, SkippedMapKeysMustBeExactNames) {
  DedupeReport report;
  report.skipped[SkipReason::inUse] = 2;
  json written = toJson(report);
  EXPECT_EQ(written["skipped"], json({{"inUse", 2}}));
  EXPECT_EQ(dedupeReportFromJson(written).skipped, report.skipped);
  // Names are case-sensitive in map keys too; an unknown one fails the whole read instead of being
  // dropped.
  written["skipped"] = json({{"InUse", 2}});
  EXPECT_THROW(dedupeReportFromJson(written), std::invalid_argument);
  written["skipped"] = json::object();
  EXPECT_TRUE(dedupeReportFromJson(written).skipped.empty());
}

TEST(CloneDedupe, EnumerationNames) {
  EXPECT_EQ(skipReasonFromRawValue("inUse"), SkipReason::inUse);
  EXPECT_EQ(skipReasonFromRawValue("InUse"), std::nullopt);
  EXPECT_EQ(skipReasonFromRawValue(""), std::nullopt);
  // Adding or removing a reason means changing this count. ASSERT ends the test on a mismatch, so
  // front() and back() are not reached with an empty list.
  ASSERT_EQ(allSkipReasons().size(), 22u);
  EXPECT_EQ(allSkipReasons().front(), SkipReason::hardLinked);
  EXPECT_EQ(allSkipReasons().back(), SkipReason::cancelled);
  for (const SkipReason reason : allSkipReasons())
    EXPECT_EQ(skipReasonFromRawValue(rawValue(reason)), reason);
  EXPECT_EQ(rawValue(Progress::Phase::replacing), "replacing");
  EXPECT_EQ(statusFromRawValue("failed"), FileOutcome::Status::failed);
  EXPECT_EQ(statusFromRawValue("Failed"), std::nullopt);
}

TEST(CloneDedupe, OutcomeWithoutReasonOrMessageLeavesTheKeysOut) {
  // The two empty braces leave reason and message without a value, and the writer then omits both
  // keys instead of writing null.
  FileOutcome outcome{"/d/b", "/d/a", 10, FileOutcome::Status::replaced, {}, {}, 8192};
  const json written = toJson(outcome);
  EXPECT_FALSE(written.contains("reason"));
  EXPECT_FALSE(written.contains("message"));
  EXPECT_EQ(fileOutcomeFromJson(written), outcome);
  json badReason = written;
  // A reason that is present but unknown throws; it is not read as no reason.
  badReason["reason"] = "Changed";
  EXPECT_THROW(fileOutcomeFromJson(badReason), std::invalid_argument);
}

TEST(CloneDedupe, ProgressFraction) {
  struct Case {
    int64_t filesDone, filesTotal;
    uint64_t bytesDone, bytesTotal;
    std::optional<double> expected;
  };
  // Bytes take precedence over files when both totals are set: 9 of 10 files with 50 of 200 bytes
  // gives 0.25, not 0.9. Going past the total is capped, so 150 of 100 gives 1.0, and a zero or
  // negative total gives no fraction.
  const Case cases[] = {{0, 0, 0, 0, std::nullopt},
                        {3, 4, 0, 0, 0.75},
                        {0, 0, 150, 100, 1.0},
                        {9, 10, 50, 200, 0.25},
                        {1, -1, 0, 0, std::nullopt}};
  for (const auto &c : cases) {
    Progress p;
    p.filesDone = c.filesDone;
    p.filesTotal = c.filesTotal;
    p.bytesDone = c.bytesDone;
    p.bytesTotal = c.bytesTotal;
    EXPECT_EQ(p.fraction(), c.expected) << c.filesDone << "/" << c.filesTotal;
  }
}

TEST(CloneDedupe, GroupDerivedValues) {
  DuplicateGroup group;
  group.keeper = sampleFile();
  DuplicateFile second = sampleFile(), third = sampleFile();
  second.path = "/data/b";
  third.path = "/data/c";
  group.duplicates = {second, third};
  // The keeper counts as a file of the group, so 1 + 2 duplicates = 3, and it comes first in
  // allPaths().
  EXPECT_EQ(group.fileCount(), 3);
  EXPECT_EQ(group.allPaths().front(), group.keeper.path);
  EXPECT_EQ(duplicateGroupFromJson(toJson(group)), group);
}

TEST(CloneDedupe, ResultCountsAddUp) {
  DedupeResult result;
  // One outcome of each status, so the three counts sum to 3 only if every status is counted.
  result.outcomes = {{"/a", "/k", 1, FileOutcome::Status::replaced, {}, {}, 1},
                     {"/b", "/k", 1, FileOutcome::Status::skipped, SkipReason::inUse, {}, 0},
                     {"/c", "/k", 1, FileOutcome::Status::failed, {}, "x", 0}};
  EXPECT_EQ(result.replacedCount() + result.skippedCount() + result.failedCount(), 3);
  result.record.id = "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";
  const DedupeResult back = dedupeResultFromJson(toJson(result));
  EXPECT_EQ(back.outcomes, result.outcomes);
  EXPECT_EQ(back.record, result.record);
}

TEST(CloneDedupe, HistoryRecordJsonIsSortedWholeSecondsAndEscaped) {
  HistoryRecord record;
  record.id = "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0";
  record.date = 1765700000;
  record.entries = {{"/data/b", "/data/a", 5000000, 4096, std::string(64, 'a')}};
  record.estimatedFreedBytes = 4096;
  // The measured figure is signed and may be negative; it must be written as it is, not clamped to
  // zero.
  record.measuredFreedBytes = -8192;
  record.duration = 1.5;
  const std::string data = record.jsonData();
  EXPECT_NE(data.find("\"date\": \"2025-12-14T08:13:20Z\""), std::string::npos) << data;
  // Slashes are written as \/ in the text, so a plain search for a path in the data would miss it.
  EXPECT_NE(data.find("\"\\/data\\/b\""), std::string::npos) << data;
  EXPECT_NE(data.find("\"measuredFreedBytes\": -8192"), std::string::npos);
  // Keys are sorted within each object. The five from freedBytes to size belong to the entry, so
  // they come between entries and estimatedFreedBytes.
  const std::vector<std::string> order = {"\"date\"",
                                          "\"duration\"",
                                          "\"entries\"",
                                          "\"freedBytes\"",
                                          "\"keeperPath\"",
                                          "\"path\"",
                                          "\"sha256\"",
                                          "\"size\"",
                                          "\"estimatedFreedBytes\"",
                                          "\"id\"",
                                          "\"measuredFreedBytes\""};
  size_t at = 0;
  for (const auto &key : order) {
    // Searching from the previous hit makes a key that comes too early count as not found. The
    // opening quote in each pattern keeps "freedBytes" from matching inside a longer key.
    const size_t found = data.find(key, at);
    ASSERT_NE(found, std::string::npos) << key << " out of order in " << data;
    at = found;
  }
  EXPECT_EQ(HistoryRecord::fromJSON(data), record);

  HistoryRecord empty = record;
  empty.entries.clear();
  // An empty list stays on one line as [] and the key is kept.
  EXPECT_NE(empty.jsonData().find("\"entries\": []"), std::string::npos);
  EXPECT_EQ(HistoryRecord::fromJSON(empty.jsonData()), empty);
}

TEST(CloneDedupe, HistoryRecordReadingRejectsFractionsAndBadIds) {
  HistoryRecord record;
  record.id = "0f1e2d3c-4b5a-4978-8796-a5b4c3d2e1f0";
  record.date = 1765700000;
  json object = json::parse(record.jsonData());
  // A lower-case id is accepted and comes back in upper case, so ids compare equal however they
  // were typed.
  EXPECT_EQ(HistoryRecord::fromJSON(object.dump()).id, "0F1E2D3C-4B5A-4978-8796-A5B4C3D2E1F0");
  // The offset is applied: 09:13:20 at +01:00 is 08:13:20 UTC, the same 1765700000.
  object["date"] = "2025-12-14T09:13:20+01:00";
  EXPECT_EQ(HistoryRecord::fromJSON(object.dump()).date, 1765700000);
  object["date"] = "2025-12-14T08:13:20.5Z";
  EXPECT_THROW(HistoryRecord::fromJSON(object.dump()), std::invalid_argument);
  // Restoring a good date leaves the id as the only cause for the next throw.
  object["date"] = "2025-12-14T08:13:20Z";
  object["id"] = "not-a-uuid";
  EXPECT_THROW(HistoryRecord::fromJSON(object.dump()), std::invalid_argument);
  // Malformed text must give the same exception type as bad values; the JSON library's own parse
  // error does not derive from std::invalid_argument.
  EXPECT_THROW(HistoryRecord::fromJSON("{"), std::invalid_argument);
  // JSON has no way to write infinity, so the writer has to refuse it rather than produce a record
  // that cannot be read back.
  record.duration = std::numeric_limits<double>::infinity();
  EXPECT_THROW(record.jsonData(), std::invalid_argument);
}

} // namespace
