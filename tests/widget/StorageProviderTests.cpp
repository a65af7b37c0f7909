/*
 * Checks how the storage widget's provider turns a JSON file on disk, or the lack of one, into
 * entries and a reload time. The fixture hands the provider a settable clock and a fixed volume
 * name, so expected times are exact. Tests that need a file write it first and then ask for a
 * timeline, snapshot or placeholder; two helpers turn the provider's callbacks into plain return
 * values. The files are real ones under the XDG data home, so runs sharing that folder would
 * disturb each other.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "StorageProvider.h"
#include "platform/Paths.h"
#include "support/TempDir.h"

using namespace baylark;
using namespace baylark::widget;

namespace {

// This is 10:13:20 UTC, 800 seconds after the "updated" time in fullSnapshot, so file time and
// clock time can be told apart.
constexpr int64_t now = 1'781'000'000; // 2026-06-09
// "free":250 occurs twice, first for the volume and then in the last history point;
// EachTimelineReadsTheFileAgain relies on that order.
const std::string fullSnapshot =
    R"({"updated":"2026-06-09T10:00:00Z","volumeName":"Computer","total":1000,"free":250,)"
    R"("history":[{"date":"2026-06-08T00:00:00Z","free":300},{"date":"2026-06-09T00:00:00Z",)"
    R"("free":250}],"daysUntilFull":12,"reclaimable":40,"topGrower":{"name":"cache","bytes":7},)"
    R"("appearance":"dark"})";

class Provider : public testing::Test {
protected:
  // Cleared before as well as after, since an aborted run skips TearDown and its leftover file
  // would break the tests that expect no snapshot.
  void SetUp() override { removeSnapshotFolder(); }
  void TearDown() override { removeSnapshotFolder(); }

  static std::string folder() { return paths::xdgDataHome() + "/QZ3TEAM7KX.app.baylark.shared"; }
  static void removeSnapshotFolder() { bltest::removeTree(folder()); }
  static void write(const std::string &content) {
    bltest::writeFile(StorageSnapshot::fileLocation(), content);
  }

  // The provider's clock function reads both counters through this, so a test moves the provider's
  // time by changing clock.
  int64_t clock = now;
  int clockReads = 0;
  StorageProvider provider{[this] {
                             ++clockReads;
                             return clock;
                           },
                           [] { return std::string("Computer"); }};

  // The callback writes to locals by reference, so it has to run before getTimeline returns. The
  // call count catches one that is skipped, repeated or late.
  StorageTimeline timeline() const {
    StorageTimeline result;
    int calls = 0;
    provider.getTimeline({}, [&](StorageTimeline t) {
      ++calls;
      result = std::move(t);
    });
    EXPECT_EQ(calls, 1);
    return result;
  }
  StorageEntry snapshotEntry(bool preview) const {
    StorageEntry result;
    int calls = 0;
    provider.getSnapshot({preview}, [&](StorageEntry e) {
      ++calls;
      result = std::move(e);
    });
    EXPECT_EQ(calls, 1);
    return result;
  }
};

TEST_F(Provider, WithoutAFileTheTimelineHasOneEmptyEntryAndReloadsAfterHalfAnHour) {
  const StorageTimeline t = timeline();
  ASSERT_EQ(t.entries.size(), 1u);
  EXPECT_EQ(t.entries[0].date, now);
  EXPECT_FALSE(t.entries[0].snapshot);
  EXPECT_EQ(t.reloadAfter, now + 1800);
}

TEST_F(Provider, PreviewAndPlaceholderShowTheSampleButATimelineNever) {
  const StorageEntry placeholder = provider.placeholder({});
  ASSERT_TRUE(placeholder.snapshot);
  EXPECT_EQ(*placeholder.snapshot, sampleSnapshot(now, "Computer"));
  const StorageEntry preview = snapshotEntry(true);
  ASSERT_TRUE(preview.snapshot);
  EXPECT_EQ(*preview.snapshot, sampleSnapshot(now, "Computer"));
  EXPECT_FALSE(snapshotEntry(false).snapshot);
  EXPECT_FALSE(timeline().entries[0].snapshot);
}

TEST_F(Provider, APresentFileIsShownInAPreviewUnchanged) {
  write(fullSnapshot);
  const StorageEntry preview = snapshotEntry(true);
  ASSERT_TRUE(preview.snapshot);
  EXPECT_EQ(preview.snapshot->volumeName, "Computer");
  EXPECT_EQ(preview.snapshot->total, 1000u);
}

TEST_F(Provider, AFullSnapshotDecodesEveryField) {
  write(fullSnapshot);
  const auto entry = timeline().entries[0];
  ASSERT_TRUE(entry.snapshot);
  const StorageSnapshot &s = *entry.snapshot;
  EXPECT_EQ(s.updated, 1'780'999'200);
  EXPECT_EQ(s.free, 250u);
  ASSERT_EQ(s.history.size(), 2u);
  EXPECT_EQ(s.history[1].free, 250u);
  EXPECT_EQ(s.daysUntilFull, 12);
  EXPECT_EQ(s.reclaimable, 40u);
  ASSERT_TRUE(s.topGrower);
  EXPECT_EQ(s.topGrower->name, "cache");
  EXPECT_EQ(s.topGrower->bytes, 7u);
  EXPECT_EQ(s.appearance, "dark");
}

TEST_F(Provider, FileContentsDecideWhetherThereIsASnapshot) {
  // Ends in a comma, so a case adds only the remaining keys and the closing brace.
  const std::string head = R"({"updated":"2026-06-09T10:00:00Z","volumeName":"v",)";
  // Unknown keys and a non-text appearance are tolerated, but a required key that is missing or of
  // the wrong type rejects the whole snapshot. A total of -1 is rejected too, rather than wrapping
  // to a huge unsigned number.
  struct Case {
    const char *name;
    std::string content;
    bool decodes;
  } cases[] = {
      {"no optional keys", head + R"("total":10,"free":5,"history":[]})", true},
      {"extra keys", head + R"("total":10,"free":5,"history":[],"colour":"red","x":{}})", true},
      {"an appearance that is no text",
       head + R"("total":10,"free":5,"history":[],"appearance":1})", true},
      {"no history", head + R"("total":10,"free":5})", false},
      {"no total", head + R"("free":5,"history":[]})", false},
      {"total -1", head + R"("total":-1,"free":5,"history":[]})", false},
      {"total as text", head + R"("total":"10","free":5,"history":[]})", false},
      {"history not a list", head + R"("total":10,"free":5,"history":{}})", false},
      {"date not ISO",
       R"({"updated":"09/06/2026","volumeName":"v","total":10,"free":5,)"
       R"("history":[]})",
       false},
      {"date a number",
       R"({"updated":1781085600,"volumeName":"v","total":10,"free":5,)"
       R"("history":[]})",
       false},
      {"point date not ISO",
       head + R"("total":10,"free":5,"history":[{"date":"yesterday",)"
              R"("free":1}]})",
       false},
      {"name not UTF-8",
       std::string(R"({"updated":"2026-06-09T10:00:00Z","volumeName":")") + "\xff\xfe" +
           R"(","total":10,"free":5,"history":[]})",
       false},
      {"truncated", fullSnapshot.substr(0, fullSnapshot.size() / 2), false},
      {"empty", "", false},
      {"an array", "[]", false},
      {"null", "null", false},
  };
  for (const Case &c : cases) {
    write(c.content);
    EXPECT_EQ(timeline().entries[0].snapshot.has_value(), c.decodes) << c.name;
  }
  write(head + R"("total":10,"free":5,"history":[]})");
  // Absent optional keys stay empty instead of turning into 0 or an empty text.
  const auto bare = timeline().entries[0].snapshot;
  ASSERT_TRUE(bare);
  EXPECT_FALSE(bare->daysUntilFull);
  EXPECT_FALSE(bare->reclaimable);
  EXPECT_FALSE(bare->topGrower);
  EXPECT_FALSE(bare->appearance);
}

TEST_F(Provider, HostileFilesGiveNoSnapshotWithoutHanging) {
  // mkfifo, symlink and mkdir do not create parent folders, so this one must exist first. Each
  // special file is removed before the next takes its path.
  bltest::makeDirs(folder());
  const std::string path = StorageSnapshot::fileLocation();
  // A blocking open of a FIFO for reading waits for a writer, and none comes here. The /dev/zero
  // case is similar: it has no end, so reading to the end would not finish.
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  EXPECT_FALSE(timeline().entries[0].snapshot) << "FIFO";
  ::unlink(path.c_str());
  ASSERT_EQ(::symlink("/dev/zero", path.c_str()), 0);
  EXPECT_FALSE(timeline().entries[0].snapshot) << "link to /dev/zero";
  ::unlink(path.c_str());
  ASSERT_EQ(::mkdir(path.c_str(), 0700), 0);
  EXPECT_FALSE(timeline().entries[0].snapshot) << "folder";
  ::rmdir(path.c_str());
  // Valid JSON, but 2 MB of it.
  write(fullSnapshot.substr(0, fullSnapshot.size() - 1) + R"(,"pad":")" +
        std::string(2'000'000, 'x') + "\"}");
  EXPECT_FALSE(timeline().entries[0].snapshot) << "huge";
  // Only about 100 kB, so here the depth is what counts: a parser that recurses for each bracket
  // could run out of stack.
  write(std::string(100'000, '['));
  EXPECT_FALSE(timeline().entries[0].snapshot) << "deep nesting";
}

TEST_F(Provider, EachTimelineReadsTheFileAgain) {
  write(fullSnapshot);
  const auto first = timeline();
  ASSERT_TRUE(first.entries[0].snapshot);
  EXPECT_EQ(first.entries[0].snapshot->free, 250u);
  std::string changed = fullSnapshot;
  // find hits the first match, the volume's own value, and 10 is the length of "free":250. The
  // history point keeps its 250.
  changed.replace(changed.find("\"free\":250"), 10, "\"free\":260");
  write(changed);
  clock += 60;
  const auto second = timeline();
  ASSERT_TRUE(second.entries[0].snapshot);
  EXPECT_EQ(second.entries[0].snapshot->free, 260u);
  EXPECT_EQ(second.reloadAfter, now + 60 + 1800);
}

TEST_F(Provider, TheSampleIsThirtyDaysOfAFillingDiskEndingNow) {
  const StorageSnapshot sample = sampleSnapshot(now, "Computer");
  EXPECT_EQ(sample.updated, now);
  EXPECT_EQ(sample.volumeName, "Computer");
  EXPECT_EQ(sample.total, 994'000'000'000u);
  EXPECT_EQ(sample.free, 119'100'000'000u);
  ASSERT_EQ(sample.history.size(), 30u);
  // Thirty points a day apart span 29 days. At 2.1 billion less per step, 180 billion - 29 * 2.1
  // billion = 119.1 billion, the current free value.
  EXPECT_EQ(sample.history.front().date, now - 29 * 86'400);
  EXPECT_EQ(sample.history.front().free, 180'000'000'000u);
  EXPECT_EQ(sample.history.back().date, sample.updated);
  EXPECT_EQ(sample.history.back().free, sample.free);
  for (size_t i = 1; i < sample.history.size(); ++i) {
    EXPECT_EQ(sample.history[i].date - sample.history[i - 1].date, 86'400);
    EXPECT_EQ(sample.history[i - 1].free - sample.history[i].free, 2'100'000'000u);
  }
  EXPECT_EQ(sample.daysUntilFull, 52);
  EXPECT_EQ(sample.reclaimable, 38'400'000'000u);
  ASSERT_TRUE(sample.topGrower);
  EXPECT_EQ(*sample.topGrower, (StorageSnapshot::Grower{"DerivedData", 12'600'000'000}));
}

TEST_F(Provider, ThePlaceholderReadsTheClockOnceAndNeverTheFile) {
  write("not json");
  // The test clock stands still, so a second read would return the same time; only this counter
  // would reveal it.
  clockReads = 0;
  const StorageEntry entry = provider.placeholder({});
  EXPECT_EQ(clockReads, 1);
  ASSERT_TRUE(entry.snapshot);
  EXPECT_EQ(entry.snapshot->updated, entry.date);
}

TEST(StartupVolume, HasAName) { EXPECT_FALSE(startupVolumeName().empty()); }

} // namespace
