/*
 * Checks the card for deleted files that processes still hold open: first the pure functions that
 * choose its rows and texts, then the actions that quit a holder. The builders make holders,
 * groups and reports by hand. In the second half a fixture gives the actions a fake quitter, a
 * fake executor and counting callbacks, so a quit can be followed from the terminate request
 * through timed polls to the toast and the new report.
 */
#include <gtest/gtest.h>

#include <map>

#include "AppModel.h"
#include "AppScanner.h"
#include "GhostCard.h"
#include "Prefs.h"
#include "support/FakeModelEnv.h"

using namespace baylark;

namespace {

// The name is what follows the last slash, or the whole string without one, as npos + 1 is 0. The
// app name is the identifier itself, which is why expected texts read "Quit com.apple.Safari".
GhostHolder holder(int32_t pid, std::string exe, std::optional<std::string> id, bool system) {
  GhostHolder h;
  h.pid = pid;
  h.executablePath = exe;
  h.name = exe.substr(exe.rfind('/') + 1);
  if (id) {
    h.bundleIdentifier = id;
    h.appPath = "/usr/share/applications/" + *id + ".desktop";
    h.appName = *id;
  }
  h.isSystem = system;
  return h;
}

// bytes is the group's total, split by integer division: 1 byte over 2 files gives each file 0
// while the total stays 1. With no files the loop doesn't run, so nothing is divided by zero.
GhostGroup group(GhostHolder h, int files, int64_t bytes) {
  GhostGroup g;
  g.pids = {h.pid};
  g.holder = std::move(h);
  for (int i = 0; i < files; ++i) {
    GhostFile f;
    f.path = "/tmp/f" + std::to_string(i);
    f.bytes = bytes / files;
    f.inode = uint64_t(i);
    g.files.push_back(f);
  }
  g.totalBytes = bytes;
  return g;
}

GhostReport reportOf(std::vector<GhostGroup> groups) {
  GhostReport report;
  for (const GhostGroup &g : groups)
    report.totalBytes += g.totalBytes;
  report.groups = std::move(groups);
  return report;
}

} // namespace

TEST(GhostCardFigures, ShownFromFiveHundredMillionBytes) {
  struct Case {
    std::optional<int64_t> total;
    bool shown;
  };
  const std::vector<Case> cases{{500'000'000, true}, {499'999'999, false}, {9'000'000'000, true},
                                {0, false},          {-1, false},          {std::nullopt, false}};
  for (const Case &c : cases) {
    std::optional<GhostReport> report;
    if (c.total) {
      report = GhostReport{};
      report->totalBytes = *c.total;
    }
    EXPECT_EQ(GhostCard::isShown(report), c.shown) << c.total.value_or(-999);
  }
}

TEST(GhostCardFigures, KindPrecedence) {
  using K = GhostCard::Kind;
  struct Case {
    GhostHolder holder;
    K kind;
    std::string action;
  };
  // A simulator path wins over both the system flag and an identifier. Next the system flag wins
  // over an identifier, with com.apple.Safari as the exception. Of the rest, a holder with an
  // identifier is an application and one without is a command-line process.
  const std::vector<Case> cases{
      {holder(1, "/Library/Developer/CoreSimulator/sim", std::nullopt, true), K::simulator,
       "Shut Down Simulators"},
      {holder(2, "/opt/Developer/Platforms/x/launchd_sim", "org.sim", false), K::simulator,
       "Shut Down Simulators"},
      {holder(3, "/usr/lib/systemd/systemd-journald", std::nullopt, true), K::system,
       "Freed by the system"},
      {holder(4, "/usr/bin/nautilus", "org.gnome.Nautilus", true), K::system,
       "Freed by the system"},
      {holder(5, "/usr/lib/safari", "com.apple.Safari", true), K::application,
       "Quit com.apple.Safari"},
      {holder(6, "/home/u/bin/tool", std::nullopt, false), K::commandLine,
       "Released when it stops"},
      {holder(7, "/usr/lib/firefox/firefox", "firefox", false), K::application, "Quit firefox"}};
  const TextContext text;
  for (const Case &c : cases) {
    EXPECT_EQ(GhostCard::kind(c.holder), c.kind) << c.holder.executablePath;
    EXPECT_EQ(GhostCard::actionText(group(c.holder, 1, 1), false, text), c.action);
  }
  EXPECT_EQ(GhostCard::actionText(group(cases.back().holder, 1, 1), true, text), "Quitting…");
  EXPECT_EQ(GhostCard::actionTooltip(K::commandLine, text),
            "A command-line process holds these files. The space comes back when it finishes.");
  EXPECT_EQ(GhostCard::actionTooltip(K::application, text), "");
}

TEST(GhostCardFigures, OwnRowsDroppedFiveAtMostHeaderCountsAll) {
  std::vector<GhostGroup> groups;
  for (int i = 0; i < 7; ++i)
    groups.push_back(
        group(holder(100 + i, "/usr/bin/app" + std::to_string(i), "app" + std::to_string(i), false),
              1, 100'000'000));
  const GhostReport seven = reportOf(groups);
  // app1 is dropped before the limit of five applies: pids 100 and 102 to 105 are left and 106 is
  // cut. Cutting first would leave four rows. The header still counts all seven groups, 7 * 100
  // MB.
  const auto rows = GhostCard::rows(seven, {"app1"});
  ASSERT_EQ(rows.size(), 5u);
  EXPECT_EQ(rows[0].holder.pid, 100);
  EXPECT_EQ(rows[1].holder.pid, 102);
  EXPECT_EQ(rows[4].holder.pid, 105);
  EXPECT_EQ(GhostCard::headerTitle(seven, TextContext()), "700 MB held by deleted files");

  // Only our own group: the header stays, no rows.
  const GhostReport own = reportOf(
      {group(holder(9, "/usr/bin/baylark", "app.baylark.Baylark", false), 2, 600'000'000)});
  EXPECT_TRUE(GhostCard::isShown(own));
  EXPECT_TRUE(GhostCard::rows(own, AppScanner::ownBundleIdentifiers()).empty());
  // A command-line holder's absent identifier is compared as "".
  const GhostReport plain = reportOf({group(holder(9, "/bin/x", std::nullopt, false), 1, 1)});
  EXPECT_TRUE(GhostCard::rows(plain, {""}).empty());
}

TEST(GhostCardFigures, RowTexts) {
  const TextContext text;
  const GhostHolder h = holder(1, "/usr/bin/x", std::nullopt, false);
  EXPECT_EQ(GhostCard::filesText(group(h, 1, 1), text), "1 deleted file");
  EXPECT_EQ(GhostCard::filesText(group(h, 3, 3), text), "3 deleted files");
  EXPECT_EQ(GhostCard::sizeText(group(h, 1, -5), text), "0 bytes");
  GhostReport negative;
  negative.totalBytes = -7;
  EXPECT_EQ(GhostCard::headerTitle(negative, text), "0 bytes held by deleted files");
}

TEST(GhostCardFigures, QuitToasts) {
  const TextContext text;
  struct Case {
    bool running;
    std::optional<uint64_t> before, after;
    std::string expected;
  };
  // A running app gets the reminder whatever was gained. Otherwise the gain is after minus before,
  // here 2,000,001,000 - 1,000 = 2 GB. It is left out when a reading is missing or the space
  // didn't grow; the readings are unsigned, so 9 then 5 must not wrap round to a huge gain.
  const std::vector<Case> cases{
      {true, 1, 5, "Files is still open. Save your work and quit it to get the space back."},
      {false, 1'000, 2'000'001'000, "Files quit · 2 GB back"},
      {false, 5, 5, "Files quit"},
      {false, 9, 5, "Files quit"},
      {false, std::nullopt, 5, "Files quit"},
      {false, 5, std::nullopt, "Files quit"}};
  for (const Case &c : cases)
    EXPECT_EQ(GhostCard::quitToast("Files", c.running, c.before, c.after, text), c.expected);
}

namespace {

// Running instances by desktop id; each ends after a set number of isTerminated polls once asked
// (never when negative).
class FakeAppQuitter final : public AppQuitter {
public:
  struct Instance {
    RunningInstance app;
    // Polls answered with false once asked: 0 ends at the first poll, 3 at the fourth.
    int endsAfterPolls = 0;
    bool asked = false;
    int polls = 0;
  };
  std::map<std::string, std::vector<Instance>> apps;
  int finds = 0;
  int terminations = 0;

  std::vector<RunningInstance> find(const std::string &id) const override {
    ++const_cast<FakeAppQuitter *>(this)->finds;
    std::vector<RunningInstance> found;
    if (auto it = apps.find(id); it != apps.end())
      for (const Instance &i : it->second)
        found.push_back(i.app);
    return found;
  }
  void terminate(const RunningInstance &app) override {
    ++terminations;
    instance(app).asked = true;
  }
  bool isTerminated(const RunningInstance &app) const override {
    Instance &i = const_cast<FakeAppQuitter *>(this)->instance(app);
    if (!i.asked || i.endsAfterPolls < 0)
      return false;
    // Compares before counting, so the count is the number of earlier polls; polls made before the
    // request return above and aren't counted.
    return i.polls++ >= i.endsAfterPolls;
  }

private:
  // Returns a reference into apps, so that changes made through it stay. An instance the test
  // didn't register throws, which shows up as a failure.
  Instance &instance(const RunningInstance &app) {
    for (auto &[id, list] : apps)
      for (Instance &i : list)
        if (i.app == app)
          return i;
    throw std::logic_error("unknown app");
  }
};

class GhostQuit : public ::testing::Test {
protected:
  void SetUp() override {
    Prefs::setHasSeenWelcome(true);
    model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    // The callbacks read the fixture's members when called, so a test can change free or
    // simulatorStatus midway; running is shared, so apps may be filled in after the actions are
    // made.
    GhostCardEnv env;
    env.executor = fakes.executor;
    env.collect = [this] {
      ++collects;
      return reportOf({});
    };
    env.running = running;
    env.freeBytes = [this] { return free; };
    env.sample = [this] { ++samples; };
    env.shutDownSimulators = [this] { return simulatorStatus; };
    env.levelChange = [this] { ++haptics; };
    actions = std::make_unique<GhostCardActions>(*model, env);
  }
  void TearDown() override { fakes.executor->discardPending(); }

  GhostGroup files() const { return group(holder(42, "/usr/bin/nautilus", "files", false), 2, 1); }
  std::optional<uint64_t> free = 1'000'000'000;

  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  std::shared_ptr<FakeAppQuitter> running = std::make_shared<FakeAppQuitter>();
  std::unique_ptr<GhostCardActions> actions;
  int collects = 0, samples = 0, haptics = 0;
  std::optional<int> simulatorStatus = 0;
};

} // namespace

// Toast, haptic and sample are checked before the executor runs, so they must happen inside the
// call; the clock still at 0 afterwards shows that no poll timer was needed.
TEST_F(GhostQuit, AnAppThatQuitsAtOnceEndsWithoutWaiting) {
  running->apps["files"] = {{{42, 777}, 0}};
  actions->quit(files());
  // The terminate request went out and the first poll already found it gone.
  EXPECT_EQ(running->terminations, 1);
  EXPECT_EQ(model->toast(), QString("files quit"));
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_EQ(haptics, 1);
  EXPECT_EQ(samples, 1);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(collects, 1);
  EXPECT_EQ(fakes.executor->now(), 0);
}

// The app ends at its fourth poll, 0.3 s in with a poll every 0.1 s. The free space grows after
// the first reading, so the second one is 2 GB higher.
TEST_F(GhostQuit, TheGainBetweenTheTwoReadingsIsShown) {
  running->apps["files"] = {{{42, 777}, 3}};
  actions->quit(files());
  EXPECT_EQ(model->quittingHolders(), ProcessSet{42});
  free = *free + 2'000'000'000;
  fakes.executor->advance(0.35);
  EXPECT_EQ(model->toast(), QString("files quit · 2 GB back"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_TRUE(model->quittingHolders().empty());
}

// Sixty waits of 0.1 s make 6 s: at 5.95 s the holder still counts as quitting, at 6.05 s the
// attempt is given up and leaves no timer.
TEST_F(GhostQuit, AnAppThatNeverQuitsGetsTheToastAfterSixtyPolls) {
  running->apps["files"] = {{{42, 777}, -1}};
  actions->quit(files());
  fakes.executor->advance(5.95);
  EXPECT_FALSE(model->toast());
  EXPECT_EQ(model->quittingHolders(), ProcessSet{42});
  EXPECT_EQ(GhostCard::actionText(files(), model->quittingHolders().count(42), TextContext()),
            "Quitting…");
  fakes.executor->advance(0.1);
  EXPECT_EQ(model->toast(),
            QString("files is still open. Save your work and quit it to get the space back."));
  EXPECT_EQ(running->terminations, 1); // asked once, never forced
  EXPECT_EQ(haptics, 0);
  EXPECT_EQ(samples, 1);
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_EQ(fakes.executor->pendingTimers(), 0u);
}

TEST_F(GhostQuit, TwoInstancesMustBothEnd) {
  running->apps["files"] = {{{42, 777}, 0}, {{43, 900}, 10}};
  actions->quit(files());
  EXPECT_EQ(running->terminations, 2);
  fakes.executor->advance(0.85);
  EXPECT_FALSE(model->toast());
  fakes.executor->advance(0.2);
  EXPECT_EQ(model->toast(), QString("files quit"));
}

// With no instance found there is nothing to ask or report, but the list may be out of date, so it
// is collected again.
TEST_F(GhostQuit, NothingRunningOnlyRefreshes) {
  actions->quit(files());
  EXPECT_FALSE(model->toast());
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_EQ(running->terminations, 0);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(collects, 1);
  EXPECT_EQ(samples, 0);
}

// Without an identifier there is nothing to look up, so the quit ends before find and without a
// refresh.
TEST_F(GhostQuit, AHolderWithoutAnIdentifierIsNotQuit) {
  actions->quit(group(holder(5, "/usr/bin/tool", std::nullopt, false), 1, 1));
  EXPECT_EQ(running->finds, 0);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(collects, 0);
}

// An empty result has to replace the old 900 MB report, or the card would go on listing a holder
// that is gone.
TEST_F(GhostQuit, RefreshStoresEvenAnEmptyReport) {
  model->setGhostReport(reportOf({group(holder(1, "/bin/x", "x", false), 1, 900'000'000)}));
  actions->refresh();
  fakes.executor->runUntilIdle();
  ASSERT_TRUE(model->ghostReport());
  EXPECT_TRUE(model->ghostReport()->groups.empty());
}

TEST_F(GhostQuit, SimulatorOutcomes) {
  struct Case {
    std::optional<int> status;
    std::string toast;
  };
  const std::vector<Case> cases{{0, "Simulators shut down"},
                                {1, "The simulators couldn’t be shut down."},
                                {std::nullopt, "The simulators couldn’t be shut down."}};
  for (const Case &c : cases) {
    simulatorStatus = c.status;
    // The count runs on over the cases, so each is compared with its own start: a refresh follows
    // failure as well as success.
    const int before = collects;
    actions->shutDownSimulators();
    fakes.executor->runUntilIdle();
    EXPECT_EQ(model->toast(), QString::fromStdString(c.toast));
    EXPECT_EQ(collects, before + 1);
  }
}
