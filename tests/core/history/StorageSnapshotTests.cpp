/*
 * Checks the snapshot that StorageSnapshot::make condenses from a StorageHistory, a volume and an
 * optional reclaimable size, then its JSON form and its publication to a file. Free space and name
 * come from the volume, while the daily points, the forecast and the fastest-growing folder come
 * from the history. publishSnapshot compares new content with what the file holds and returns
 * whether it wrote. The tests share a fixture that sets the zone to UTC, because the daily points
 * are dated at local midnight.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <sys/stat.h>

#include "IsoDate.h"
#include "StorageSnapshot.h"
#include "support/TempDir.h"

using baylark::StorageHistory;
using baylark::StorageSnapshot;
using bltest::TempDir;

namespace {

constexpr int64_t hour = 3600;
constexpr int64_t day = 86'400;

int64_t at(const char *iso) { return baylark::parseIsoDate(iso).value_or(0); }

// The total of 1000 is far below the totals some histories here use. That does no harm, since the
// forecast is worked out from the history's samples alone.
baylark::VolumeInfo volume(uint64_t free) {
  baylark::VolumeInfo v;
  v.name = "Data";
  v.total = 1000;
  v.availableForImportantUsage = free;
  return v;
}

// Sets TZ for the whole process around each test, with tzset after each change so that the C
// library takes it up. TearDown removes the variable, which leaves later tests on the system's
// default zone. The alias below gives the tests their suite name.
class UtcZone : public testing::Test {
protected:
  void SetUp() override {
    setenv("TZ", "UTC", 1);
    tzset();
  }
  void TearDown() override {
    unsetenv("TZ");
    tzset();
  }
};

int modeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return int(st.st_mode & 07777);
}

} // namespace

using StorageSnapshotTest = UtcZone;

TEST_F(StorageSnapshotTest, LocationIsTheSharedGroupFolder) {
  // XDG_DATA_HOME has to be set when the tests run, since a std::string cannot be built from the
  // null pointer getenv returns otherwise.
  EXPECT_EQ(StorageSnapshot::fileLocation(), std::string(std::getenv("XDG_DATA_HOME")) +
                                                 "/QZ3TEAM7KX.app.baylark.shared/snapshot.json");
}

TEST_F(StorageSnapshotTest, GoldenJsonLeavesAbsentOptionalsOut) {
  StorageSnapshot snapshot;
  snapshot.updated = at("2026-12-14T08:17:01Z");
  snapshot.volumeName = "Data";
  snapshot.total = 1000;
  snapshot.free = 400;
  snapshot.history = {{at("2026-12-14T00:00:00Z"), 400}};
  // Pins the exact text: keys in alphabetical order and no key at all for an optional without a
  // value, rather than a null.
  EXPECT_EQ(snapshot.encode(),
            R"({"free":400,"history":[{"date":"2026-12-14T00:00:00Z","free":400}],)"
            R"("total":1000,"updated":"2026-12-14T08:17:01Z","volumeName":"Data"})");
  EXPECT_EQ(StorageSnapshot::decode(*snapshot.encode()), snapshot);

  snapshot.daysUntilFull = 12;
  snapshot.reclaimable = 77;
  snapshot.topGrower = StorageSnapshot::Grower{"Downloads", 5};
  EXPECT_EQ(
      snapshot.encode(),
      R"({"daysUntilFull":12,"free":400,"history":[{"date":"2026-12-14T00:00:00Z","free":400}],)"
      R"("reclaimable":77,"topGrower":{"bytes":5,"name":"Downloads"},"total":1000,)"
      R"("updated":"2026-12-14T08:17:01Z","volumeName":"Data"})");
  EXPECT_EQ(StorageSnapshot::decode(*snapshot.encode()), snapshot);
}

TEST_F(StorageSnapshotTest, DecodeRejectsOtherForms) {
  // An optional may be absent, but null in its place is refused. The last number is 2^63, one more
  // than an int64_t can hold.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"no volumeName", R"({"updated":"2026-12-14T08:17:01Z","total":1,"free":1,"history":[]})"},
      {"no history", R"({"updated":"2026-12-14T08:17:01Z","volumeName":"D","total":1,"free":1})"},
      {"negative free",
       R"({"updated":"2026-12-14T08:17:01Z","volumeName":"D","total":1,"free":-1,"history":[]})"},
      {"null optional",
       R"({"updated":"2026-12-14T08:17:01Z","volumeName":"D","total":1,"free":1,"history":[],"reclaimable":null})"},
      {"fractional date",
       R"({"updated":"2026-12-14T08:17:01.2Z","volumeName":"D","total":1,"free":1,"history":[]})"},
      {"array", "[]"},
      {"days past int64",
       R"({"updated":"2026-12-14T08:17:01Z","volumeName":"D","total":1,"free":1,"history":[],"daysUntilFull":9223372036854775808})"},
  };
  for (const auto &[label, text] : cases)
    EXPECT_FALSE(StorageSnapshot::decode(text)) << label;
}

TEST_F(StorageSnapshotTest, MakeTakesSeriesForecastAndTopGrower) {
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  // Free space falls by 1000 a day and ends at 100,000 today. The 41 samples reach back further
  // than the window, so the series has to cut them.
  for (int d = 40; d >= 0; --d)
    history.samples.push_back({now - d * day, uint64_t(100'000 + d * 1000), 1'000'000});
  history.folders = {{now - 7 * day, {{"/home/u/Downloads", 10}, {"/home/u/Videos", 10}}},
                     {now, {{"/home/u/Downloads", 50}, {"/home/u/Videos", 20}}}};
  const StorageSnapshot snapshot = StorageSnapshot::make(history, volume(400), 99, now);
  EXPECT_EQ(snapshot.updated, now);
  EXPECT_EQ(snapshot.volumeName, "Data");
  EXPECT_EQ(snapshot.free, 400u);
  // The window runs from noon 30 days ago to noon today, so it takes in part of the first day as
  // well as part of today.
  EXPECT_EQ(snapshot.history.size(), 31u) << "a 30-day window touches 31 days";
  for (const auto &point : snapshot.history)
    EXPECT_EQ(point.date % day, 0) << "UTC midnight";
  // The 20,000 is the reserve, 2% of the history's total of 1,000,000.
  EXPECT_EQ(snapshot.daysUntilFull, 80); // (100000 - 20000) / 1000
  EXPECT_EQ(snapshot.reclaimable, 99u);
  // Downloads grew by 40 and Videos by 10 over the week; the snapshot keeps only the last part of
  // the winner's path.
  EXPECT_EQ(snapshot.topGrower, (StorageSnapshot::Grower{"Downloads", 40}));

  // With one measurement left there is no baseline to compare with, so no folder can be named.
  history.folders.pop_back();
  EXPECT_FALSE(StorageSnapshot::make(history, volume(400), std::nullopt, now).topGrower);
}

TEST_F(StorageSnapshotTest, PublishWritesOnlyWhenContentChanges) {
  TempDir dir;
  const std::string file = dir / "group/snapshot.json";
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  history.samples = {{now - hour, 500, 1000}};
  const auto first = StorageSnapshot::make(history, volume(500), std::nullopt, now);
  // There is no file yet, so this counts as a change; the group folder is created along the way.
  EXPECT_TRUE(baylark::publishSnapshot(first, file));
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(dir / "group"), 0700);
  const std::string written = bltest::readFile(file);
  EXPECT_EQ(written.find("reclaimable"), std::string::npos);

  // A sample that lowers no day's minimum changes the history but not the snapshot.
  history.recordSample({now, 600, 1000});
  const auto same = StorageSnapshot::make(history, volume(500), std::nullopt, now + 60);
  // The earlier sample of the day has 500 free, so 600 does not alter today's point. The two
  // snapshots differ only in `updated`, which the comparison leaves out.
  EXPECT_FALSE(baylark::publishSnapshot(same, file));
  EXPECT_EQ(bltest::readFile(file), written) << "keeps the time stamp of the last change";

  // Only the volume's free space differs here, and that alone is enough to write again.
  const auto changed = StorageSnapshot::make(history, volume(450), std::nullopt, now + 120);
  EXPECT_TRUE(baylark::publishSnapshot(changed, file));
  EXPECT_EQ(StorageSnapshot::decode(bltest::readFile(file)), changed);
}

TEST_F(StorageSnapshotTest, AnUndecodableFileIsReplaced) {
  TempDir dir;
  const std::string file = dir / "snapshot.json";
  // Without volumeName the text does not decode, so there is nothing to compare with and the new
  // snapshot must be written.
  bltest::writeFile(file, R"({"updated":"2026-12-14T08:17:01Z","total":1,"free":1,"history":[]})");
  const auto snapshot =
      StorageSnapshot::make({}, volume(1), std::nullopt, at("2026-12-14T08:17:01Z"));
  EXPECT_TRUE(baylark::publishSnapshot(snapshot, file));
  EXPECT_EQ(StorageSnapshot::decode(bltest::readFile(file)), snapshot);
}

// The fastest-growing folder is only shown: a name that is not UTF-8 is shown replaced, and the
// widget still gets its snapshot.
TEST_F(StorageSnapshotTest, AFolderNameThatIsNotUtf8StillMakesASnapshot) {
  StorageSnapshot snapshot;
  snapshot.updated = at("2026-12-14T08:17:01Z");
  snapshot.volumeName = "Data";
  snapshot.topGrower = StorageSnapshot::Grower{"jos\xe9", 5};
  const auto text = snapshot.encode();
  ASSERT_TRUE(text);
  const auto decoded = StorageSnapshot::decode(*text);
  ASSERT_TRUE(decoded);
  // EF BF BD is U+FFFD, the replacement character, in UTF-8. The original byte is lost, unlike in
  // the history file, where the path has to come back exactly.
  EXPECT_EQ(decoded->topGrower->name, "jos\xEF\xBF\xBD");
}
