/*
 * Checks the plain data side of compression without touching any file: the stored names and labels
 * of the enums, the JSON form of results, plans, records and candidates, and the sums derived from
 * them. Most cases build a value, write it to JSON, alter one key and read it back, so they pin
 * both what is written and what a reader accepts or refuses. The last case covers the cancel flag
 * that is set from another thread.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <thread>
#include <unordered_set>

#include "CancelFlag.h"
#include "TransparentCompression.h"

using namespace baylark;
using namespace baylark::TransparentCompression;
using nlohmann::json;

TEST(CompressionRecords, EveryReasonHasItsStoredNameAndLabel) {
  // The size and both ends are pinned because the loop below checks only the reasons that are in
  // the list, so it would still pass if one were dropped.
  ASSERT_EQ(allSkipReasons().size(), 26u);
  EXPECT_EQ(allSkipReasons().front(), SkipReason::alreadyCompressed);
  EXPECT_EQ(allSkipReasons().back(), SkipReason::cancelled);
  for (SkipReason reason : allSkipReasons()) {
    EXPECT_EQ(skipReasonFromRawValue(rawValue(reason)), reason);
    EXPECT_FALSE(label(reason).empty());
  }
  EXPECT_EQ(skipReasonFromRawValue("lowSaving"), SkipReason::lowSaving);
  EXPECT_EQ(label(SkipReason::lowSaving), "Would save less than 20 %");
  EXPECT_EQ(label(SkipReason::unreadable), "Can't be read");
  EXPECT_EQ(label(SkipReason::unsupportedVolume), "Disk doesn't support compression");
  // Names match exactly: an empty string or a different capital gives no reason at all, not a
  // default one.
  EXPECT_FALSE(skipReasonFromRawValue(""));
  EXPECT_FALSE(skipReasonFromRawValue("LowSaving"));
  EXPECT_EQ(outcomeFromRawValue("decompressed"), Outcome::decompressed);
  EXPECT_FALSE(outcomeFromRawValue("Failed"));
}

TEST(CompressionRecords, FileResultLeavesAbsentOptionalsOut) {
  const FileResult cancelled{"/d/a", Outcome::skipped, SkipReason::cancelled, {}, 0, 0, 0, {}};
  const json written = cancelled;
  // Eight values are given; the empty message and modified time are left out, which leaves six
  // keys. The three zeros are still written.
  EXPECT_EQ(written.size(), 6u);
  EXPECT_EQ(written.at("reason"), "cancelled");
  EXPECT_FALSE(written.contains("message"));
  EXPECT_FALSE(written.contains("modified"));

  const FileResult plain{"/d/b", Outcome::failed, {}, "copy missing", 10, 0, 0, {}};
  json object = plain;
  EXPECT_FALSE(object.contains("reason"));
  EXPECT_EQ(object.get<FileResult>(), plain);
  // An explicit null reads the same as a missing key.
  object["reason"] = nullptr;
  object["modified"] = nullptr;
  EXPECT_EQ(object.get<FileResult>(), plain);
}

TEST(CompressionRecords, PlanReadsOnlyKnownReasonKeys) {
  CompressionPlan plan;
  plan.roots = {"/d"};
  plan.skippedFiles = {{SkipReason::tooSmall, 12}, {SkipReason::inUse, 3}};
  json object = plan;
  EXPECT_EQ(object.at("skippedFiles"), json::parse(R"({"tooSmall": 12, "inUse": 3})"));
  EXPECT_EQ(object.at("skippedFolders"), json::object());
  const auto back = object.get<CompressionPlan>();
  EXPECT_EQ(back.skippedFiles, plan.skippedFiles);
  EXPECT_TRUE(back.skippedFolders.empty());

  for (const char *bad : {"TooSmall", "tiny"}) {
    // An unknown key fails the whole plan instead of being dropped, even when only its case
    // differs.
    object["skippedFiles"] = json{{bad, 1}};
    EXPECT_THROW(object.get<CompressionPlan>(), json::exception) << bad;
  }
  // Valid counts go back in first, so that only the missing duration can cause the throw.
  object["skippedFiles"] = json::object();
  object.erase("duration");
  EXPECT_THROW(object.get<CompressionPlan>(), json::exception);
}

TEST(CompressionRecords, RecordIdMustBeAUuid) {
  CompressionRecord record{"0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0", 5.5, {}};
  json object = record;
  EXPECT_EQ(object.get<CompressionRecord>(), record);
  // A lower-case id is accepted and reads back equal to the upper-case one.
  object["id"] = "0f1e2d3c-4b5a-4968-8776-a5b4c3d2e1f0";
  EXPECT_EQ(object.get<CompressionRecord>().id, record.id);
  object["id"] = "not a uuid";
  EXPECT_THROW(object.get<CompressionRecord>(), json::exception);
  EXPECT_EQ(record.savedBytes(), 0);
  EXPECT_TRUE(record.paths().empty());
}

TEST(CompressionRecords, DerivedSumsCountEveryFile) {
  Candidate none;
  EXPECT_EQ(none.savingRatio(), 0);
  Candidate half;
  half.allocatedBytes = 8192;
  half.estimatedSavedBytes = 4096;
  EXPECT_EQ(half.savingRatio(), 0.5);

  CompressionResult result;
  // The id must be a real UUID, since the result is read back from JSON below.
  result.record.id = "0F1E2D3C-4B5A-4968-8776-A5B4C3D2E1F0";
  result.files = {{"/a", Outcome::decompressed, {}, {}, 100, 4096, 12288, 1.0},
                  {"/b", Outcome::skipped, SkipReason::changed, {}, 0, 0, 0, {}},
                  {"/c", Outcome::failed, {}, "x", 0, 0, 0, {}}};
  // Only the first file counts: 4096 before less 12288 after is -8192, as undoing compression
  // costs space.
  EXPECT_EQ(result.savedBytes(), -8192);
  EXPECT_EQ(result.succeeded().size(), 1u);
  EXPECT_EQ(result.skipped().size(), 1u);
  EXPECT_EQ(result.failed().size(), 1u);
  const json back = result;
  EXPECT_EQ(back.get<CompressionResult>().files, result.files);
}

TEST(CompressionRecords, CandidatesDifferingOnlyInAccessAreDistinct) {
  Candidate a;
  a.path = "/d/x";
  a.accessed = 1;
  Candidate b = a;
  b.accessed = 2;
  EXPECT_EQ(a.id(), b.id());
  EXPECT_NE(a, b);
  // The second a is a duplicate and collapses, while b stays although it shares the same id.
  std::unordered_set<Candidate> set{a, b, a};
  EXPECT_EQ(set.size(), 2u);
  EXPECT_EQ(json(a).get<Candidate>(), a);
}

TEST(CancelFlag, SetFlagAnswersWithoutAskingTheCaller) {
  CancelFlag flag;
  int asked = 0;
  const auto callback = [&asked] {
    ++asked;
    return false;
  };
  EXPECT_FALSE(flag.isSetOrCancelled(callback));
  EXPECT_EQ(asked, 1);
  // Joining first makes sure the flag is set before the next check.
  std::thread([&flag] { flag.set(); }).join();
  EXPECT_TRUE(flag.isSetOrCancelled(callback));
  // Still 1: once the flag is set, the callback isn't consulted.
  EXPECT_EQ(asked, 1);
  EXPECT_TRUE(flag.isSetOrCancelled({}));
}
