/*
 * Checks the functions that turn volume figures, host names, a remembered scan and free-space
 * history into the numbers and texts of the home screen. No view is loaded: each test passes plain
 * values or fakes and compares the result. Most tests walk a table of cases and print the case's
 * input on a mismatch, so a failing row can be told from the others. The current time is passed in
 * as a number wherever it matters, which keeps the expected wording the same on any day.
 */
#include <gtest/gtest.h>

#include "HomeScreen.h"
#include "support/FakeModelEnv.h"
#include "support/Volumes.h"

using namespace baylark;

namespace {

// The name is fixed to "Data", which the header text below relies on. The three figures share one
// type, so swapped arguments would still compile: total, free, then space available for important
// use.
VolumeInfo volumeOf(std::string path, uint64_t total, uint64_t free, uint64_t important) {
  return bltest::volumeInfo(std::move(path), "Data", total, free, important);
}

} // namespace

TEST(HomeScreen, StartupVolumeFromTheListElseReadElseNone) {
  bltest::FakeVolumeSource source;
  source.startup = "/data";
  source.startupName = "Data";
  // Its total of 100 differs from the 1 of the other volume, so the total alone shows which entry
  // was picked.
  const VolumeInfo listed = volumeOf("/data", 100, 40, 50);
  // Listed: taken from the model's list.
  EXPECT_EQ(VolumeFigures::startupVolume({volumeOf("/mnt", 1, 1, 1), listed}, source)->total, 100u);
  // Not listed: read directly.
  const auto read = VolumeFigures::startupVolume({volumeOf("/mnt", 1, 1, 1)}, source);
  // Stops the test here when nothing was read, because the next line dereferences the optional.
  ASSERT_TRUE(read);
  EXPECT_EQ(read->path, "/data");
  // Unreadable: none.
  source.startup = "/gone";
  bltest::FakeVolumeSource unreadable;
  unreadable.startup = "/nowhere";
  // Answers every direct read with nothing. The list passed below still holds "/data", so the
  // check also shows that another volume is not returned in place of the startup one.
  struct Missing final : VolumeSource {
    std::vector<VolumeInfo> mountedVolumes() const override { return {}; }
    std::optional<VolumeInfo> volumeAt(const std::string &) const override { return {}; }
    std::string startupVolumePath() const override { return "/nowhere"; }
  } missing;
  EXPECT_FALSE(VolumeFigures::startupVolume({listed}, missing));
}

TEST(HomeScreen, RingFigures) {
  struct Case {
    uint64_t total, free;
    uint64_t used;
    double fraction;
    double span;
  };
  // Used is total less free: 1000 - 400 = 600, a fraction of 0.6. The gradient span follows the
  // fraction but does not drop below 0.01, as 0.005 shows. A total of 0 gives a fraction of 0
  // instead of a division by zero, and more free than total (200 of 100) gives 0 used instead of
  // an unsigned wraparound.
  const std::vector<Case> cases{{1000, 400, 600, 0.6, 0.6},
                                {1000, 995, 5, 0.005, 0.01},
                                {0, 0, 0, 0, 0.01},
                                {100, 200, 0, 0, 0.01},
                                {1000, 0, 1000, 1.0, 1.0}};
  for (const Case &c : cases) {
    const VolumeInfo volume = volumeOf("/", c.total, c.free, c.free);
    EXPECT_EQ(VolumeFigures::usedBytes(volume), c.used) << c.total << " " << c.free;
    EXPECT_DOUBLE_EQ(VolumeFigures::usedFraction(volume), c.fraction) << c.total << " " << c.free;
    EXPECT_DOUBLE_EQ(VolumeFigures::gradientSpan(VolumeFigures::usedFraction(volume)), c.span);
  }
}

TEST(HomeScreen, RingAndHeaderTexts) {
  const TextContext text;
  // Purgeable space counts as used in the ring and as available in the header.
  const VolumeInfo volume = volumeOf("/", 500'000'000'000, 100'000'000'000, 150'000'000'000);
  // The ring takes 500 - 100 = 400 GB as used, while the header shows the 150 GB figure, so the
  // two do not add up to the total.
  EXPECT_EQ(VolumeFigures::ringCaption(volume, text), "used of 500 GB");
  EXPECT_EQ(VolumeFigures::ringValue(volume, text), "400 GB used of 500 GB");
  EXPECT_EQ(VolumeFigures::availableLine(volume, text), "150 GB available on Data");
}

TEST(HomeScreen, MachineNameFallsBackInOrder) {
  const TextContext text;
  struct Case {
    std::optional<std::string> pretty, host;
    std::string expected;
  };
  // Each name is cleaned before it is judged empty: outer spaces and control characters go, and if
  // nothing is left the next source is tried. U+202E, a text direction override, is dropped as
  // well. Bytes that are not valid UTF-8 become one U+FFFD each, so two bad bytes give two marks
  // and the name is still used.
  const std::vector<Case> cases{{"Anna’s Laptop", "anna-laptop", "Anna’s Laptop"},
                                {std::nullopt, "anna-laptop", "anna-laptop"},
                                {"", "anna-laptop", "anna-laptop"},
                                {"   ", "anna-laptop", "anna-laptop"},
                                {"\t\n\x01", "anna-laptop", "anna-laptop"},
                                {" Büro\x07PC ", "x", "BüroPC"},
                                {std::string("bad\xff\xfe", 5), "x", "bad\uFFFD\uFFFD"},
                                {std::nullopt, std::nullopt, "This computer"},
                                {"", "", "This computer"},
                                {"\u202e", "", "This computer"}};
  for (const Case &c : cases)
    EXPECT_EQ(HomeScreen::machineName(c.pretty, c.host, text), c.expected)
        << c.pretty.value_or("<none>");
}

TEST(HomeScreen, LastScanCard) {
  const TextContext text;
  const double now = 1'800'000'000;
  Prefs::LastScan scan{"/home/tester/Projects", "Projects", now - 3 * 3600, 12'300'000'000, 9, 0};
  EXPECT_EQ(HomeScreen::lastScanTitle(scan, now, text), "Last scan: Projects, 3 hours ago");
  EXPECT_EQ(HomeScreen::lastScanDetail(scan, text), "12.3 GB scanned");
  // The second half of the line appears once this figure is above zero; with 0 it was left out.
  scan.reclaimable = 4'000'000'000;
  EXPECT_EQ(HomeScreen::lastScanDetail(scan, text), "12.3 GB scanned · 4 GB could be freed");
}

TEST(HomeScreen, RescanTargets) {
  bltest::FakeModelEnv fakes;
  // Set before the environment is made, because the home folder and the login decide the second
  // case.
  fakes.user->home = "/home/tester";
  fakes.user->login = "tester";
  const ModelEnv env = fakes.env();
  struct Case {
    Prefs::LastScan scan;
    ScanTarget expected;
  };
  // The name stored with a scan is kept only for ordinary folders: "/" becomes "Computer" and the
  // home folder takes the login name. "/home/tester2" begins with the home path yet is another
  // folder, so the comparison must cover the whole path.
  const std::vector<Case> cases{
      {{"/", "Old name", 0, 1, 1, 0}, {"/", "Computer", "internaldrive.fill"}},
      {{"/home/tester", "somebody", 0, 1, 1, 0}, {"/home/tester", "tester", "house.fill"}},
      {{"/srv/data", "data", 0, 1, 1, 0}, {"/srv/data", "data", "folder.fill"}},
      {{"/home/tester2", "t2", 0, 1, 1, 0}, {"/home/tester2", "t2", "folder.fill"}}};
  for (const Case &c : cases)
    EXPECT_EQ(HomeScreen::rescanTarget(c.scan, env), c.expected) << c.scan.path;
}

TEST(HomeScreen, ForecastSentence) {
  const TextContext text;
  const int64_t day = 86'400;
  const int64_t now = 1'800'000'000;
  const uint64_t total = 1'000'000'000'000;
  // Takes pairs of days ago and free bytes and appends them in the given order, so callers list
  // the oldest first.
  auto history = [&](std::vector<std::pair<int64_t, uint64_t>> points) {
    StorageHistory h;
    for (auto [daysAgo, free] : points)
      h.samples.push_back({now - daysAgo * day, free, total});
    return h;
  };
  struct Case {
    std::string name;
    StorageHistory history;
    std::string expected;
  };
  // In "falling", 100 GB are lost in 10 days, 10 GB a day. With 100 GB left the answer is 8 days
  // and not 10, so 20 GB of the 1 TB are held back: (100 - 20) / 10 = 8. In the same way 30 GB
  // left gives 1 day, and 10 GB, already below the reserve, gives 0 and not a negative number.
  // Fewer than two samples give no pace at all.
  const std::vector<Case> cases{
      {"empty", StorageHistory{}, "Gathering data for the forecast"},
      {"one sample", history({{0, 500'000'000'000}}), "Gathering data for the forecast"},
      {"falling", history({{10, 200'000'000'000}, {5, 150'000'000'000}, {0, 100'000'000'000}}),
       "Full in about 8 days at this pace"},
      {"one day left", history({{10, 130'000'000'000}, {5, 80'000'000'000}, {0, 30'000'000'000}}),
       "Full in about 1 day at this pace"},
      {"rising", history({{10, 100'000'000'000}, {5, 150'000'000'000}, {0, 200'000'000'000}}),
       "Free space is stable"},
      {"within the reserve",
       history({{10, 30'000'000'000}, {5, 20'000'000'000}, {0, 10'000'000'000}}),
       "Full in about 0 days at this pace"}};
  for (const Case &c : cases)
    EXPECT_EQ(VolumeFigures::forecastText(c.history, now, text), c.expected) << c.name;
}
