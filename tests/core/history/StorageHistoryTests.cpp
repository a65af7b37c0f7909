/*
 * Checks how StorageHistory thins, summarises, forecasts, encodes and stores its measurements. The
 * thinning and forecast tests fill the public samples or folders directly and pass the present as
 * an argument, so their results do not hang on the machine's clock. Days are local days, which is
 * why the thinning and daily-series tests first set TZ through a ZoneScope. The storage tests work
 * in a TempDir and tell two ways of reading apart: decode refuses a text that holds a bad entry,
 * while load drops the bad entry, keeps the rest, and gives an empty history when nothing can be
 * read.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <ctime>
#include <dirent.h>
#include <sys/stat.h>

#include "IsoDate.h"
#include "StorageHistory.h"
#include "platform/FileSystem.h"
#include "support/TempDir.h"

using baylark::StorageHistory;
using Sample = StorageHistory::Sample;
using bltest::TempDir;

namespace {

// Dates are counted in seconds, so `day` is a fixed 86,400 of them and not a calendar day, which
// can last 23 or 25 hours where the clocks change.
constexpr int64_t hour = 3600;
constexpr int64_t day = 86'400;

// A date that does not parse is reported with its text and then read as 0, so the test runs on.
// EXPECT is needed here because the ASSERT macros only work in functions that return void.
int64_t at(const char *iso) {
  const auto date = baylark::parseIsoDate(iso);
  EXPECT_TRUE(date) << iso;
  return date.value_or(0);
}

// Runs the test body in a given system time zone and puts the old one back.
class ZoneScope {
public:
  explicit ZoneScope(const char *zone) {
    // The old value is copied into a string, because the pointer from getenv may no longer hold it
    // once setenv has changed the variable.
    if (const char *old = std::getenv("TZ"))
      old_ = old;
    setenv("TZ", zone, 1);
    // Functions such as localtime_r need not look at TZ again by themselves; tzset makes the new
    // zone take effect.
    tzset();
  }
  ~ZoneScope() {
    // No value means TZ was unset before. That is not the same as an empty TZ, so the variable is
    // removed again instead of being set to an empty string.
    if (old_)
      setenv("TZ", old_->c_str(), 1);
    else
      unsetenv("TZ");
    tzset();
  }

private:
  std::optional<std::string> old_;
};

// Lets a test compare which samples survived, and in what order, without repeating their byte
// counts.
std::vector<int64_t> datesOf(const std::vector<Sample> &samples) {
  std::vector<int64_t> dates;
  for (const Sample &s : samples)
    dates.push_back(s.date);
  return dates;
}

int modeOf(const std::string &path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  // The mask strips the file type from st_mode and leaves the permission bits together with
  // setuid, setgid and sticky, so an unexpected special bit also fails the comparison.
  return int(st.st_mode & 07777);
}

} // namespace

TEST(StorageHistory, ThinningKeepsRecentSamplesAndTheLeastFreeOfOlderDays) {
  ZoneScope utc("UTC");
  const int64_t now = at("2026-06-10T12:00:00Z");
  // This is 8 June 12:00. Samples from this second on are all kept; an older day keeps a single
  // one.
  const int64_t recentLimit = now - 2 * day;
  // This is 10 February 12:00. A sample dated exactly here may still represent its day; one dated
  // a second earlier is removed.
  const int64_t oldestLimit = now - 120 * day;
  const int64_t oldDay = at("2026-06-05T00:00:00Z");
  struct Case {
    const char *label;
    std::vector<Sample> before;
    std::vector<Sample> after; // the history once `now` is recorded
  };
  const Sample latest{now, 1, 9};
  // In the third case 8 June is split by the recent limit: 10:00 (30 free) and 11:00 (20 free)
  // compete and 11:00 wins, while 12:00 and 12:01 stay although they have more free space. In the
  // fourth, the dropped sample has the least free space of all, which shows that age is checked
  // before the winner is chosen. The last case starts out of order and must end sorted by date.
  const std::vector<Case> cases = {
      {"least free wins an old day",
       {{oldDay + hour, 50, 9}, {oldDay + 2 * hour, 40, 9}},
       {{oldDay + 2 * hour, 40, 9}, latest}},
      {"equal free: the earlier stays",
       {{oldDay + hour, 50, 9}, {oldDay + 2 * hour, 50, 9}},
       {{oldDay + hour, 50, 9}, latest}},
      {"exactly at the recent limit stays with its day's earlier winner",
       {{recentLimit - 2 * hour, 30, 9},
        {recentLimit - hour, 20, 9},
        {recentLimit, 90, 9},
        {recentLimit + 60, 80, 9}},
       {{recentLimit - hour, 20, 9}, {recentLimit, 90, 9}, {recentLimit + 60, 80, 9}, latest}},
      {"exactly at the oldest limit competes, a second earlier is dropped",
       {{oldestLimit - 1, 1, 9}, {oldestLimit, 10, 9}, {oldestLimit + hour, 10, 9}},
       {{oldestLimit, 10, 9}, latest}},
      {"recent samples all survive",
       {{now - hour, 5, 9}, {now - 2 * hour, 6, 9}, {now - 3 * hour, 4, 9}},
       {{now - 3 * hour, 4, 9}, {now - 2 * hour, 6, 9}, {now - hour, 5, 9}, latest}},
  };
  for (const Case &c : cases) {
    StorageHistory history;
    // The samples are assigned directly, unthinned and partly unsorted, so that the single
    // recordSample call has to do all the sorting and thinning.
    history.samples = c.before;
    history.recordSample(latest);
    EXPECT_EQ(history.samples, c.after) << c.label;
  }
}

TEST(StorageHistory, ABackDatedSampleTakesItsLimitsFromItsOwnDate) {
  ZoneScope utc("UTC");
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  // Both samples of 7 June, at 12:00 and 13:00, would shrink to the one with 3 free if the limits
  // were counted from 10 June. The new sample is dated 6 June, so its recent limit is 4 June 12:00
  // and both stay. It also has to land at the front, in date order.
  history.samples = {{now - 3 * day, 7, 9}, {now - 3 * day + hour, 3, 9}, {now, 5, 9}};
  history.recordSample({now - 4 * day, 8, 9});
  EXPECT_EQ(datesOf(history.samples),
            (std::vector<int64_t>{now - 4 * day, now - 3 * day, now - 3 * day + hour, now}));
}

TEST(StorageHistory, FolderMeasurementsKeepOnePerDayFor120Days) {
  ZoneScope utc("UTC");
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  // The first entry is one second too old and goes, the second sits exactly on the limit and
  // stays. The third, from 02:00 on the same day as the new measurement, gives way to it, so the
  // later one represents the day, unlike samples, where the least free space decides.
  history.folders = {{now - 120 * day - 1, {{"/a", 1}}},
                     {now - 120 * day, {{"/a", 2}}},
                     {now - 10 * hour, {{"/a", 3}}}};
  history.recordFolders({now, {{"/a", 4}}});
  ASSERT_EQ(history.folders.size(), 2u);
  EXPECT_EQ(history.folders[0].date, now - 120 * day);
  EXPECT_EQ(history.folders[1].sizes.at("/a"), 4u);
}

TEST(StorageHistory, DailySeriesIsDatedAtLocalMidnightAcrossClockChanges) {
  struct Case {
    const char *zone;
    std::vector<Sample> samples;
    int64_t now;
    std::vector<Sample> series;
  };
  // Each point carries the least free space of a local day and the instant that day began. In
  // Paris, 29 March starts at 23:00Z and 30 March at 22:00Z, only 23 hours later, so adding 86,400
  // seconds would miss the midnight. In São Paulo, 4 November 2018 has no 00:00, so its point is
  // dated 03:00Z, which is 01:00 local time. The sample one second before that still belongs to
  // the 3rd, where its 6 loses to 5.
  const std::vector<Case> cases = {
      {"Europe/Paris", // summer time begins 2026-03-29 at 02:00
       {{at("2026-03-28T10:00:00Z"), 100, 9},
        {at("2026-03-28T20:00:00Z"), 90, 9},
        {at("2026-03-28T22:30:00Z"), 95, 9}, // 23:30 local, still the 28th
        {at("2026-03-29T01:30:00Z"), 80, 9},
        {at("2026-03-29T22:30:00Z"), 70, 9}},
       at("2026-03-30T06:00:00Z"),
       {{at("2026-03-27T23:00:00Z"), 90, 9},
        {at("2026-03-28T23:00:00Z"), 80, 9},
        {at("2026-03-29T22:00:00Z"), 70, 9}}},
      {"America/Sao_Paulo", // 2018-11-04 began at 01:00: midnight was skipped
       {{at("2018-11-03T12:00:00Z"), 5, 9},
        {at("2018-11-04T02:59:59Z"), 6, 9},
        {at("2018-11-04T12:00:00Z"), 4, 9}},
       at("2018-11-05T00:00:00Z"),
       {{at("2018-11-03T03:00:00Z"), 5, 9}, {at("2018-11-04T03:00:00Z"), 4, 9}}},
      {"America/Sao_Paulo", // no clock change
       {{at("2026-12-14T02:59:59Z"), 5, 9}, {at("2026-12-14T03:00:00Z"), 6, 9}},
       at("2026-12-14T12:00:00Z"),
       {{at("2026-12-13T03:00:00Z"), 5, 9}, {at("2026-12-14T03:00:00Z"), 6, 9}}},
  };
  for (const Case &c : cases) {
    // Lives for one pass of the loop, so each case starts from the restored zone. The dates in the
    // table were parsed earlier, but they end in Z and do not depend on TZ.
    ZoneScope zone(c.zone);
    StorageHistory history;
    history.samples = c.samples;
    EXPECT_EQ(history.dailySeries(7, c.now), c.series) << c.zone;
  }
}

TEST(StorageHistory, DailySeriesWindowRollsWithNow) {
  ZoneScope utc("UTC");
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  history.samples = {{now - 2 * day - 1, 1, 9}, {now - 2 * day, 2, 9}, {now, 3, 9}};
  // The first two samples both fall on 8 June and the third on 10 June, so two days are left; 9
  // June has no sample and gets no point.
  EXPECT_EQ(history.dailySeries(2, now).size(), 2u);
  // Three days later the window opens on 11 June at 12:00, after the newest sample.
  EXPECT_TRUE(history.dailySeries(2, now + 3 * day).empty());
}

TEST(StorageHistory, TrendNeedsThreeDaysOfSamples) {
  const int64_t now = at("2026-06-10T12:00:00Z");
  // Builds free space that falls by exactly 1000 bytes per 24 hours, sampled every 12 hours. The
  // loop stops before `now`, and the last sample is then added at `now` itself, so the samples
  // cover the whole span even when it is not a multiple of 12 hours.
  auto falling = [&](int64_t span) {
    StorageHistory history;
    for (int64_t t = now - span; t < now; t += 12 * hour)
      history.samples.push_back({t, uint64_t(1'000'000 - (t - (now - span)) * 1000 / day), 9});
    history.samples.push_back({now, uint64_t(1'000'000 - span * 1000 / day), 9});
    return history;
  };
  // 71 hours of samples are too few, while the full 72 below are enough.
  EXPECT_FALSE(falling(3 * day - hour).freeSpaceTrend(21, now));
  const auto slope = falling(3 * day).freeSpaceTrend(21, now);
  ASSERT_TRUE(slope);
  EXPECT_NEAR(*slope, -1000, 1e-6);
  EXPECT_FALSE(StorageHistory{}.freeSpaceTrend(21, now));
  // The samples reach back three days, but those inside a one-day window cannot span the three
  // days a trend needs.
  EXPECT_FALSE(falling(3 * day).freeSpaceTrend(1, now)) << "window too short";
}

TEST(StorageHistory, DaysUntilFull) {
  const int64_t now = at("2026-06-10T12:00:00Z");
  // Two samples three days apart: the slope is (last - first) / 3 bytes per day.
  struct Case {
    const char *label;
    uint64_t first, last, total;
    std::optional<int64_t> days;
  };
  // The expected days fit a reserve of 2% of the total, here 2000 bytes, and a fall of 1000 a day.
  // So 366,600 free gives (366,600 - 2000) / 1000 = 364.6, rounded to 365. 367,400 gives 365.4,
  // which would also round to 365 but has no forecast, so the one-year limit applies before
  // rounding. 2300 gives 0.3, raised to 1, since 0 is the answer for a volume already inside the
  // reserve.
  const std::vector<Case> cases = {
      {"already inside the reserve", 4000, 1000, 100'000, 0},
      {"364.6 days rounds to 365", 369'600, 366'600, 100'000, 365},
      {"exactly 365", 370'000, 367'000, 100'000, 365},
      {"365.4 is past a year", 370'400, 367'400, 100'000, std::nullopt},
      {"0.3 days is at least 1", 5300, 2300, 100'000, 1},
      {"rising", 1000, 4000, 100'000, std::nullopt},
      {"flat", 4000, 4000, 100'000, std::nullopt},
  };
  for (const Case &c : cases) {
    StorageHistory history;
    history.samples = {{now - 3 * day, c.first, c.total}, {now, c.last, c.total}};
    EXPECT_EQ(history.daysUntilFull(now), c.days) << c.label;
  }
  EXPECT_FALSE(StorageHistory{}.daysUntilFull(now));
}

TEST(StorageHistory, FolderGrowthAgainstTheNearestEarlierMeasurement) {
  const int64_t now = at("2026-06-10T12:00:00Z");
  StorageHistory history;
  history.folders = {{now - 8 * day, {{"/a", 10}, {"/b", 10}}}};
  EXPECT_TRUE(history.folderGrowth(7 * day, now).empty()) << "a single measurement";
  // Only folders that grew and are present in the baseline are listed, largest growth first. /new
  // is in neither baseline, so its million bytes do not count as growth. Against the measurement
  // of six days ago, /c shrank and /d stayed equal, so both are left out.
  history.folders = {{now - 8 * day, {{"/a", 1}, {"/b", 1}}},
                     {now - 6 * day, {{"/a", 10}, {"/b", 50}, {"/c", 5}, {"/d", 9}}},
                     {now, {{"/a", 20}, {"/b", 150}, {"/c", 1}, {"/d", 9}, {"/new", 1'000'000}}}};
  // Eight and six days ago are equally near to seven: the earlier one is the baseline.
  EXPECT_EQ(
      history.folderGrowth(7 * day, now),
      (std::vector<StorageHistory::Growth>{{"/b", 149, now - 8 * day}, {"/a", 19, now - 8 * day}}));
  EXPECT_EQ(
      history.folderGrowth(5 * day, now),
      (std::vector<StorageHistory::Growth>{{"/b", 100, now - 6 * day}, {"/a", 10, now - 6 * day}}));
}

TEST(StorageHistory, EncodesCompactJsonAndReadsItBack) {
  StorageHistory history;
  history.samples = {{at("2026-12-14T08:17:01Z"), 10, 20}};
  history.folders = {{at("2026-12-14T09:00:00Z"), {{"/home/u/Downloads", 4096}}},
                     {at("2026-12-15T09:00:00Z"), {}}};
  const auto json = history.encode();
  ASSERT_TRUE(json);
  // Pins the exact bytes: keys in alphabetical order, no spaces, dates in UTC to the second. A
  // measurement without folders keeps an empty object for its sizes.
  EXPECT_EQ(*json,
            R"({"folders":[{"date":"2026-12-14T09:00:00Z","sizes":{"/home/u/Downloads":4096}},)"
            R"({"date":"2026-12-15T09:00:00Z","sizes":{}}],)"
            R"("samples":[{"date":"2026-12-14T08:17:01Z","free":10,"total":20}]})");
  EXPECT_EQ(StorageHistory::decode(*json), history);
  // Unknown keys are ignored and the order of keys is free, but both lists must be there, even if
  // empty.
  EXPECT_EQ(StorageHistory::decode(R"({"extra":1,"samples":[],"folders":[]})"), StorageHistory{});
}

TEST(StorageHistory, AnyBadEntryFailsTheWholeFile) {
  // A valid sample, so that the first case can fail only for its missing folders key.
  const std::string good = R"({"date":"2026-12-14T08:17:01Z","free":1,"total":2})";
  // The number in "too big" is 2^64, one more than a uint64_t can hold; it must be refused and not
  // wrapped to 0 or rounded.
  const std::vector<std::pair<const char *, std::string>> cases = {
      {"no folders key", R"({"samples":[)" + good + "]}"},
      {"negative free",
       R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":-1,"total":2}],"folders":[]})"},
      {"fractional free",
       R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":1.5,"total":2}],"folders":[]})"},
      {"too big",
       R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":18446744073709551616,"total":2}],"folders":[]})"},
      {"fractional second",
       R"({"samples":[{"date":"2026-12-14T08:17:01.5Z","free":1,"total":2}],"folders":[]})"},
      {"offset",
       R"({"samples":[{"date":"2026-12-14T09:17:01+01:00","free":1,"total":2}],"folders":[]})"},
      {"missing total", R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":1}],"folders":[]})"},
      {"free as text",
       R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":"1","total":2}],"folders":[]})"},
      {"bad size",
       R"({"samples":[],"folders":[{"date":"2026-12-14T08:17:01Z","sizes":{"/a":-5}}]})"},
      {"sizes as array",
       R"({"samples":[],"folders":[{"date":"2026-12-14T08:17:01Z","sizes":[]}]})"},
      {"another form", R"([1,2,3])"},
      {"not JSON", "{\"samples\":["},
  };
  for (const auto &[label, text] : cases)
    EXPECT_FALSE(StorageHistory::decode(text)) << label;
}

TEST(StorageHistory, SaveWritesPrivatelyAndKeepsABadFileAside) {
  TempDir dir;
  const std::string folder = dir / "data/Baylark";
  const std::string file = folder + "/history.json";
  StorageHistory history;
  history.samples = {{at("2026-12-14T08:17:01Z"), 10, 20}};
  // Neither data nor data/Baylark is made by the test, so save has to create the folders itself.
  ASSERT_EQ(history.save(file), 0);
  EXPECT_EQ(modeOf(file), 0600);
  EXPECT_EQ(modeOf(folder), 0700);
  EXPECT_EQ(StorageHistory::load(file), history);

  const std::string bad =
      R"({"samples":[{"date":"2026-12-14T08:17:01Z","free":-1,"total":2}],"folders":[]})";
  bltest::writeFile(file, bad);
  EXPECT_EQ(StorageHistory::load(file), StorageHistory{});
  EXPECT_EQ(bltest::readFile(file), bad) << "loading leaves the file alone";
  // Saving over a file with a bad entry must first put that file aside under a new name, or its
  // contents would be lost.
  ASSERT_EQ(history.save(file), 0);
  EXPECT_EQ(StorageHistory::load(file), history);
  std::vector<std::string> aside;
  DIR *listing = ::opendir(folder.c_str());
  ASSERT_NE(listing, nullptr);
  while (const dirent *entry = ::readdir(listing))
    if (std::string(entry->d_name).starts_with("history.json.damaged-"))
      aside.push_back(folder + "/" + entry->d_name);
  ::closedir(listing);
  // Exactly one, because the first save found no file to put aside.
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bltest::readFile(aside[0]), bad);
}

TEST(StorageHistory, UnloadableInputsReadAsEmpty) {
  TempDir dir;
  EXPECT_EQ(StorageHistory::load(dir / "missing.json"), StorageHistory{});
  EXPECT_EQ(StorageHistory::load(dir.path()), StorageHistory{}) << "a folder";
  // Nothing ever writes to this FIFO, so an ordinary blocking open for reading would hang the
  // test.
  ASSERT_EQ(::mkfifo((dir / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(StorageHistory::load(dir / "fifo"), StorageHistory{}) << "a FIFO never blocks";
  // /dev/zero has no end, so a load that read until end of file would never return.
  EXPECT_EQ(StorageHistory::load("/dev/zero"), StorageHistory{});
}

// A folder whose path is not UTF-8 (a home folder named in Latin-1) is stored by its bytes: the
// history keeps saving, and the path comes back exactly, beside the others.
TEST(StorageHistory, AFolderPathThatIsNotUtf8KeepsTheHistorySaving) {
  TempDir dir;
  const std::string file = dir / "history.json";
  StorageHistory history;
  // 0xE9 followed by a slash is not valid UTF-8, so the path cannot go into JSON text unchanged.
  history.folders = {{at("2026-12-14T08:17:01Z"), {{"/home/jos\xe9/.cache", 7}, {"/srv", 9}}}};
  ASSERT_EQ(history.save(file), 0);
  history.recordFolders({at("2026-12-15T08:17:01Z"), {{"/home/jos\xe9/.cache", 8}}});
  ASSERT_EQ(history.save(file), 0) << "and again the next day";
  EXPECT_EQ(StorageHistory::load(file), history);
  EXPECT_TRUE(StorageHistory::decode(bltest::readFile(file))) << "strict reading accepts it";
}

TEST(StorageHistory, OneBadSampleCostsOnlyItselfThroughALoadAndASave) {
  TempDir dir;
  const std::string file = dir / "history.json";
  const int64_t start = at("2026-11-15T08:00:00Z");
  std::string samples;
  for (int i = 0; i < 29; ++i) {
    // The fifteenth sample carries a date of a form only a newer version writes.
    const std::string date =
        i == 14 ? "2026-11-29T08:00:00.5Z" : baylark::formatIsoDate(start + i * day);
    samples += std::string(i ? "," : "") + R"({"date":")" + date + R"(","free":)" +
               std::to_string(900'000'000'000 - i * 20'000'000'000LL) +
               R"(,"total":1000000000000})";
  }
  const std::string original =
      R"({"folders":[{"date":"2026-12-13T08:00:00Z","sizes":{"/home/u/.cache":5,"/home/u/x":-1}}],)"
      R"("samples":[)" +
      samples + "]}";
  // The file has two faults: the half-second date of the fifteenth sample, and the size -1 of one
  // folder. Each should cost only itself, which leaves 28 of 29 samples and the other folder of
  // the measurement.
  bltest::writeFile(file, original);

  const StorageHistory loaded = StorageHistory::load(file);
  EXPECT_EQ(loaded.samples.size(), 28u);
  ASSERT_EQ(loaded.folders.size(), 1u);
  EXPECT_EQ(loaded.folders[0].sizes, (std::map<std::string, uint64_t>{{"/home/u/.cache", 5}}));
  const int64_t now = start + 28 * day;
  // Free space falls by 20 billion bytes a day to 340 billion, so the gap left by the lost sample
  // does not bend the line.
  EXPECT_TRUE(loaded.daysUntilFull(now)) << "the forecast stays";

  ASSERT_EQ(loaded.save(file), 0);
  EXPECT_EQ(StorageHistory::load(file), loaded);
  EXPECT_TRUE(StorageHistory::decode(bltest::readFile(file))) << "what is written reads whole";
  std::vector<std::string> aside;
  // The names come back without their folder, hence `dir / aside[0]` below. A failed listing
  // becomes an empty list and is caught by the size check.
  for (const std::string &name :
       baylark::listFolder(dir.path()).value_or(std::vector<std::string>{}))
    if (name.starts_with("history.json.damaged-"))
      aside.push_back(name);
  ASSERT_EQ(aside.size(), 1u);
  EXPECT_EQ(bltest::readFile(dir / aside[0]), original) << "the original is kept aside";
}
