/*
 * Tests what the notifier posts, how it words it and when it stays quiet. A fake notification
 * center collects the posted requests, and the clock is the fixture's own number, so a test passes
 * days by adding to it. The dates of sent notifications live in the settings file and decide
 * whether the next one is held back. Cases that must not affect each other therefore empty that
 * file, switch notifications on again and clear the collected requests, in that order, before they
 * post.
 */
#include <gtest/gtest.h>

#include <QSettings>
#include <cstdio>
#include <fstream>

#include "Notifier.h"
#include "Prefs.h"
#include "support/MonitorFakes.h"

using baylark::Notifier;
using baylark::Prefs;
using baylark::StorageHistory;

namespace {

constexpr int64_t day = 86'400;
constexpr uint64_t gigabyte = 1'000'000'000;

class NotifierTest : public ::testing::Test {
protected:
  void SetUp() override {
    // Sent dates left in the file by an earlier test would hold back what this one expects to be
    // posted.
    std::remove(Prefs::filePath().c_str());
    // The expected titles and bodies are English text compared letter by letter, so the locale is
    // forced whatever the machine uses.
    setenv("LC_ALL", "en_US.UTF-8", 1);
    prefs->setNotificationsEnabled(true);
  }
  void TearDown() override { unsetenv("LC_ALL"); }

  // The settings afresh under the same Prefs: emptied in place. A file removed under them reads
  // as away for a moment, and what is changed meanwhile waits for it in memory.
  static void emptySettings() { std::ofstream(Prefs::filePath()) << "[General]\n"; }

  // In the order of posting, so a comparison checks order and count as well as the names.
  std::vector<std::string> identifiers() const {
    std::vector<std::string> ids;
    for (const auto &request : center->posted)
      ids.push_back(request.identifier);
    return ids;
  }

  int64_t now = 1'797'235'200; // 2026-12-14T08:00:00Z
  std::shared_ptr<bltest::RecordingNotificationCenter> center =
      std::make_shared<bltest::RecordingNotificationCenter>();
  std::shared_ptr<baylark::Prefs> prefs = std::make_shared<baylark::Prefs>();
  // Declared last because its initializer uses prefs and center, and members are built in order of
  // declaration. The lambda reads now at each call, so a change to now takes effect at once.
  Notifier notifier{prefs, center, [this] { return now; }};
};

// Each limit is tried from one byte below, and at 200 and 500 GB also exactly on it: for 500 GB
// the limit is 50 GB, where 50 GB minus one byte warns and 50 GB does not.
TEST_F(NotifierTest, LowSpaceThresholds) {
  const struct {
    uint64_t total, available;
    bool warns;
  } cases[] = {
      {0, 0, false},
      {64 * gigabyte, 6'400'000'000 - 1, true},  // below 200 GB the tenth alone counts
      {64 * gigabyte, 20 * gigabyte - 1, false}, // mostly free: the floor does not apply
      {100 * gigabyte, 10 * gigabyte - 1, true},
      {100 * gigabyte, 20 * gigabyte - 1, false},
      {200 * gigabyte, 20 * gigabyte - 1, true}, // the 20 GB floor, a tenth of this disk
      {200 * gigabyte, 20 * gigabyte, false},
      {500 * gigabyte, 50 * gigabyte - 1, true}, // a tenth of the disk
      {500 * gigabyte, 50 * gigabyte, false},
  };
  for (const auto &c : cases) {
    // The date stored by a case that warned would silence the next one, since now does not move in
    // this loop. Emptying the file also drops the notification switch, so it is set again.
    emptySettings();
    prefs->setNotificationsEnabled(true);
    center->posted.clear();
    notifier.lowSpace(c.available, c.total, "Disk");
    EXPECT_EQ(center->posted.size(), c.warns ? 1u : 0u) << c.total << " " << c.available;
  }
}

TEST_F(NotifierTest, LowSpaceTextLinkAndThreeDayLimit) {
  // 15 GB is below the 20 GB limit of a 200 GB disk, so only the time since the last notice
  // decides in this test.
  notifier.lowSpace(15 * gigabyte, 200 * gigabyte, "Disk");
  ASSERT_EQ(center->posted.size(), 1u);
  EXPECT_EQ(center->posted[0],
            (baylark::NotificationRequest{
                "low-space", "Disk is almost full",
                "Only 15 GB left. Baylark can show you what\u2019s safe to remove.",
                "baylark://reclaim", "baylark"}));
  // One hour short of three days stays quiet. The 3600 seconds added below make it exactly three
  // days, which is already enough.
  now += 3 * day - 3600;
  notifier.lowSpace(15 * gigabyte, 200 * gigabyte, "Disk");
  EXPECT_EQ(center->posted.size(), 1u);
  now += 3600;
  notifier.lowSpace(15 * gigabyte, 200 * gigabyte, "Disk");
  EXPECT_EQ(center->posted.size(), 2u);
}

TEST_F(NotifierTest, RunawayIsLimitedPerFolder) {
  // The folder name holds markup characters, and the title must show them unchanged. The second
  // folder posts at the same moment because the path is part of the identifier, and the limit goes
  // by identifier.
  notifier.runawayGrowth("/home/t/<b>&x", 10 * gigabyte);
  notifier.runawayGrowth("/home/t/.cache", 12 * gigabyte);
  EXPECT_EQ(identifiers(),
            (std::vector<std::string>{"runaway:/home/t/<b>&x", "runaway:/home/t/.cache"}));
  EXPECT_EQ(center->posted[0].title, "<b>&x grew by 10 GB today");
  EXPECT_EQ(center->posted[0].body,
            "That\u2019s unusually fast. Open Baylark to see what\u2019s inside.");
  EXPECT_EQ(center->posted[0].link, "baylark://trends");
  // 604,799 seconds after the first notice is still too early; one second more makes seven full
  // days and posts again.
  now += 7 * day - 1;
  notifier.runawayGrowth("/home/t/.cache", 12 * gigabyte);
  EXPECT_EQ(center->posted.size(), 2u);
  now += 1;
  notifier.runawayGrowth("/home/t/.cache", 12 * gigabyte);
  EXPECT_EQ(center->posted.size(), 3u);
}

TEST_F(NotifierTest, RunawayTitleNamesTheSpanOfTheGrowth) {
  // The span is in seconds and is named in whole days: 64,800 (0.75 days) and 108,000 (1.25 days)
  // both read as today, and 435,600 (about 5.04 days) reads as 5 days.
  const struct {
    double span;
    const char *title;
  } cases[] = {
      {day - 6 * 3600, "x grew by 10 GB today"}, // a daily measurement a little early
      {day + 6 * 3600, "x grew by 10 GB today"},
      {2 * day, "x grew by 10 GB in 2 days"},
      {5 * day + 3600, "x grew by 10 GB in 5 days"},
  };
  for (const auto &c : cases) {
    emptySettings();
    prefs->setNotificationsEnabled(true);
    center->posted.clear();
    notifier.runawayGrowth("/home/t/x", 10 * gigabyte, c.span);
    ASSERT_EQ(center->posted.size(), 1u);
    EXPECT_EQ(center->posted[0].title, c.title);
  }
}

TEST_F(NotifierTest, WeeklyDigestFromTheLatestScan) {
  StorageHistory empty;
  notifier.weeklyDigest(empty); // no remembered scan
  // The first scan in the list decides. It is one byte short of 5 GB, and the 9 GB of the second
  // neither replaces it nor is added to it.
  prefs->setLastScans({{"/a", "A", 0, 1, 1, 5 * gigabyte - 1}, {"/b", "B", 0, 1, 1, 9 * gigabyte}});
  notifier.weeklyDigest(empty);
  EXPECT_TRUE(center->posted.empty());
  prefs->setLastScans({{"/a", "A", 0, 1, 1, 5 * gigabyte}});
  notifier.weeklyDigest(empty);
  ASSERT_EQ(center->posted.size(), 1u);
  EXPECT_EQ(center->posted[0], (baylark::NotificationRequest{
                                   "weekly", "5 GB can be freed safely",
                                   "Caches and leftovers Baylark can remove for you, with Undo.",
                                   "baylark://reclaim", "baylark"}));

  // Falling 1 GB a day for three weeks: a forecast.
  StorageHistory falling;
  // Samples go in oldest first: i = 21 gives 50 GB free 21 days ago, and i = 0 gives 29 GB free
  // now.
  for (int i = 21; i >= 0; --i)
    falling.recordSample(
        {now - i * day, (50 - static_cast<uint64_t>(21 - i)) * gigabyte, 100 * gigabyte});
  // Asked with the same now that the notifier reads, so the digest's sentence must carry this very
  // number.
  const auto days = falling.daysUntilFull(now);
  ASSERT_TRUE(days);
  // Drops the record of the digest just sent, so that this one does not depend on it.
  emptySettings();
  prefs->setNotificationsEnabled(true);
  prefs->setLastScans({{"/a", "A", 0, 1, 1, 5 * gigabyte}});
  center->posted.clear();
  notifier.weeklyDigest(falling);
  ASSERT_EQ(center->posted.size(), 1u);
  EXPECT_EQ(center->posted[0].body, Notifier::forecastSentence(*days));
  EXPECT_EQ(Notifier::forecastSentence(0), "At this pace your disk will be full in about 0 days.");
}

// A notice suppressed by the switch must not count as sent. If its date were stored, the second
// call, made at the same now, would be held back.
TEST_F(NotifierTest, SwitchedOffRecordsNothing) {
  prefs->setNotificationsEnabled(false);
  notifier.lowSpace(1, 100 * gigabyte, "Disk");
  EXPECT_TRUE(center->posted.empty());
  EXPECT_TRUE(prefs->notificationsSent().empty());
  prefs->setNotificationsEnabled(true);
  notifier.lowSpace(1, 100 * gigabyte, "Disk");
  EXPECT_EQ(center->posted.size(), 1u);
  EXPECT_EQ(prefs->notificationsSent(), (std::map<std::string, int64_t>{{"low-space", now}}));
}

TEST_F(NotifierTest, DamagedOrFutureRecordsDoNotSilence) {
  // In the first case the low-space date is one hour before now and would silence the notice if it
  // were kept. The number stored for weekly spoils the whole record, so nothing is read from it.
  // The future date is read, but it does not hold anything back.
  const struct {
    const char *stored;
    bool readsEmpty;
  } cases[] = {
      {R"({"low-space":"2026-12-14T07:00:00Z","weekly":12})", true},
      {R"({"low-space":"not a date"})", true},
      {R"(["low-space"])", true},
      {"garbage{", true},
      // A clock that ran ahead when this was written, or a hand-edited file.
      {R"({"low-space":"2027-06-01T00:00:00Z"})", false},
  };
  for (const auto &c : cases) {
    center->posted.clear();
    {
      // The inner block destroys this object, which writes its change out, before prefs is asked.
      // Only this one key is replaced, so notifications stay switched on from case to case.
      QSettings settings(QString::fromStdString(Prefs::filePath()), QSettings::IniFormat);
      settings.setValue("notificationsSent", QString::fromUtf8(c.stored));
    }
    // Must come before lowSpace, which stores a new date over the record under test.
    EXPECT_EQ(prefs->notificationsSent().empty(), c.readsEmpty) << c.stored;
    notifier.lowSpace(1, 100 * gigabyte, "Disk");
    EXPECT_EQ(center->posted.size(), 1u) << c.stored;
    EXPECT_EQ(prefs->notificationsSent().at("low-space"), now) << c.stored;
  }
}

TEST_F(NotifierTest, SentDatesRoundTripAndOddIdentifiersSurvive) {
  // Quotes and a line break in a folder name must survive storage, and time 0 must come back as a
  // date, not as a missing entry.
  const std::map<std::string, int64_t> sent{{"runaway:/home/t/a \"b\"\n", now}, {"weekly", 0}};
  prefs->setNotificationsSent(sent);
  EXPECT_EQ(prefs->notificationsSent(), sent);
}

} // namespace
