/*
 * Tests the card for space held by deleted files: first its figures and texts, computed from
 * hand-built reports, then its actions on a model whose services are mostly fakes. A quit runs
 * through the fake executor: draining the queue performs the look-up and the first poll, and later
 * polls wait until a test advances the fake clock. Toast, quitting holders and feedback counters
 * then show the outcome. The model and the actions must exist before a quit, so the fixture builds
 * them in SetUp, and one test builds them again to use the real process list.
 */
#include <gtest/gtest.h>

#include <csignal>

#include "AppModel.h"
#include "AppScanner.h"
#include "GhostCard.h"
#include "Prefs.h"
#include "platform/RunningApplications.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/FakeRunningApps.h"
#include "support/TempDir.h"
#include "support/TestProcess.h"

using namespace baylark;

namespace {

// Builds a holder named after the last part of its path; without a slash, npos + 1 wraps to 0 and
// the whole string is the name. An identifier also fills the desktop entry path and the app name,
// so leaving it out describes a process that belongs to no app.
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

// Splits the bytes over the files by integer division, so the files can add up to less than the
// total: 1 byte over 2 files gives 0 each and a total of 1. With zero files the loop body never
// runs, so nothing is divided by zero.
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
  // The sum must be taken before the groups are moved into the report, as their contents cannot be
  // relied on afterwards.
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
  // The limit is inclusive: one byte less hides the card. Zero, a negative total and no report at
  // all hide it too.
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
  // The rows show which property wins. A simulator path beats both the system flag (pid 1) and an
  // identifier (pid 2). The system flag beats an identifier for pid 4, but not for pid 5, which
  // stays an application. With neither flag nor identifier, pid 6 is a command-line process.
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
  // The last case is an application, so the quitting flag replaces its "Quit firefox".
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
  // The own row is dropped before the list is cut to five: without pid 101 six groups remain, 100
  // and 102 to 106, and the cut removes 106. Cutting first would leave four rows. The header still
  // adds up all seven groups, 7 × 100 MB.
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
  // The identifiers come from the scanner, so this also fails if the app's own identifier is
  // missing from its list.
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
  // A negative size is shown as zero, here in a row and below in the header.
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
  // A gain is named only when the app has quit, both readings exist and the second is larger:
  // 2'000'001'000 - 1'000 gives the 2 GB. The pair 9 and 5 matters because the readings are
  // unsigned, and a plain subtraction would wrap to a huge gain.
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

// The startup volume "/" with the fixture's free bytes (statfs); unreadable when it has none.
class FreeSpace final : public baylark::VolumeSource {
public:
  explicit FreeSpace(const std::optional<uint64_t> &free) : free_(free) {}
  std::vector<VolumeInfo> mountedVolumes() const override { return {}; }
  // The path is ignored, so every volume asked for is the startup volume.
  std::optional<VolumeInfo> volumeAt(const std::string &) const override {
    if (!free_)
      return std::nullopt;
    VolumeInfo volume;
    volume.path = "/";
    volume.freeStatfs = *free_;
    return volume;
  }
  std::string startupVolumePath() const override { return "/"; }

private:
  // A reference, not a copy: a test that changes the fixture's value between two readings changes
  // what the second one returns. The fixture must therefore outlive this object.
  const std::optional<uint64_t> &free_;
};

// Holds the fakes, the model and the card's actions for one test. Member order matters, since
// members are destroyed last to first: the actions go before the model they were built on, and the
// model before the fakes and the free bytes that FreeSpace refers to.
class GhostQuit : public ::testing::Test {
protected:
  void SetUp() override {
    fakes.prefs->setHasSeenWelcome(true);
    makeActions(fakes.running);
  }
  // Runs before the members are destroyed, so queued work is dropped while the model still exists.
  void TearDown() override { fakes.executor->discardPending(); }

  // The card over a model whose services are the fakes', with these running applications;
  // the reports, samples and haptic taps are the fakes' feedback.
  void makeActions(std::shared_ptr<const RunningApplications> running) {
    ModelEnv env = fakes.env();
    env.runningApps = std::move(running);
    // Records which desktop entry was asked about and answers with the fixture's folder, which is
    // empty unless a test sets it.
    env.appFolder = [this](const std::string &appPath) {
      askedFolders.push_back(appPath);
      return appFolder;
    };
    env.volumes = std::make_shared<FreeSpace>(free);
    // Stands in for running a command and ignores the plan: no status gives a runner error, a
    // number becomes the exit status of a finished run. The lambda reads the member at each call,
    // so a test can change it without building a new model.
    env.runAction =
        [this](const ActionPlan &, double, const HeldFolder *,
               const CancelTest &) -> Expected<ActionRunner::Output, ActionRunner::RunError> {
      if (!simulatorStatus)
        return ActionRunner::RunError(ActionRunner::Failure{});
      return ActionRunner::Output{*simulatorStatus, ""};
    };
    // The old actions were built on the old model, so they must go before it is replaced. This
    // matters when a test calls makeActions a second time.
    actions.reset();
    model = std::make_unique<AppModel>(std::move(env));
    // Drains the work queued while the model was built, so a test starts with an idle queue.
    fakes.executor->runUntilIdle();
    actions = std::make_unique<GhostCardActions>(*model);
  }
  // Quits and runs the look-up, which is off the main thread.
  void quit(const GhostGroup &group) {
    actions->quit(group);
    fakes.executor->runUntilIdle();
  }

  // The identifier is the name under which the tests add the running app. It is also the app name,
  // which is why the toasts read "files quit".
  GhostGroup files() const { return group(holder(42, "/usr/bin/nautilus", "files", false), 2, 1); }
  std::optional<uint64_t> free = 1'000'000'000;
  std::string appFolder;
  std::vector<std::string> askedFolders;

  bltest::FakeModelEnv fakes;
  std::unique_ptr<AppModel> model;
  std::unique_ptr<GhostCardActions> actions;
  int collects() const { return fakes.feedback->ghostCollections.load(); }
  int samples() const { return fakes.feedback->storageSamples.load(); }
  int haptics() const { return fakes.feedback->haptics.load(); }
  std::optional<int> simulatorStatus = 0;
};

} // namespace

TEST_F(GhostQuit, AnAppThatQuitsAtOnceEndsWithoutWaiting) {
  const auto app = fakes.running->add("files", 42, 0);
  quit(files());
  // The terminate request went out and the first poll already found it gone.
  EXPECT_EQ(app->terminates, 1);
  // The free bytes did not change between the two readings, so the toast names no gain.
  EXPECT_EQ(model->toastText(), QString("files quit"));
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_EQ(haptics(), 1);
  EXPECT_EQ(samples(), 1);
  EXPECT_EQ(collects(), 1);
  EXPECT_EQ(fakes.executor->now(), 0);
}

TEST_F(GhostQuit, TheLookUpIsFreshByTheAppNeverByTheReportedPid) {
  // The reported pid now belongs to another program; the app runs as a new process.
  const auto stranger = fakes.running->add("other", 42, 0);
  const auto app = fakes.running->add("/opt/files", 4242, 0);
  // Must be set before the quit, which asks for the folder. The running app is listed under this
  // folder and not under the identifier, so the folder is what finds it.
  appFolder = "/opt/files";
  quit(files());
  EXPECT_EQ(askedFolders, std::vector<std::string>{"/usr/share/applications/files.desktop"});
  EXPECT_EQ(stranger->terminates, 0);
  EXPECT_EQ(app->terminates, 1);
  EXPECT_EQ(model->toastText(), QString("files quit"));

  // The match carries several keys for the same app: the folder that was looked up, the desktop
  // entry path and the desktop file id. An empty folder leaves the location empty.
  const AppProcessMatch match = GhostCard::processMatch(files().holder, "/opt/files");
  EXPECT_EQ(match.location, "/opt/files");
  EXPECT_EQ(match.desktopEntry, "/usr/share/applications/files.desktop");
  EXPECT_EQ(match.desktopFileId, "files");
  EXPECT_EQ(GhostCard::processMatch(files().holder, "").location, "");
}

TEST_F(GhostQuit, TheGainBetweenTheTwoReadingsIsShown) {
  // The third argument sets how long the app stays after the request: with 0 the first poll finds
  // it gone, with 3 it is gone within 0.35 s, and with nullopt it never leaves.
  fakes.running->add("files", 42, 3);
  quit(files());
  EXPECT_EQ(model->quittingHolders(), ProcessSet{42});
  // Changed after the quit took its first reading and before the last poll takes the second. Set
  // any earlier, it would raise both readings and no gain would show.
  free = *free + 2'000'000'000;
  fakes.executor->advance(0.35);
  EXPECT_EQ(model->toastText(), QString("files quit · 2 GB back"));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::success);
  EXPECT_TRUE(model->quittingHolders().empty());
}

TEST_F(GhostQuit, AnAppThatNeverQuitsGetsTheToastAfterSixtyPolls) {
  const auto app = fakes.running->add("files", 42, std::nullopt);
  quit(files());
  // Just short of sixty waits of 0.1 s; the further 0.1 s below passes the 6 s mark and ends the
  // waiting.
  fakes.executor->advance(5.95);
  EXPECT_FALSE(model->toastText());
  EXPECT_EQ(model->quittingHolders(), ProcessSet{42});
  EXPECT_EQ(GhostCard::actionText(files(), model->quittingHolders().count(42), TextContext()),
            "Quitting…");
  // A second click while it is quitting starts nothing.
  quit(files());
  // Still one look-up: pid 42 is marked as quitting, so the second call stops before it searches
  // again.
  EXPECT_EQ(fakes.running->lookups.load(), 1);
  fakes.executor->advance(0.1);
  EXPECT_EQ(model->toastText(),
            QString("files is still open. Save your work and quit it to get the space back."));
  EXPECT_EQ(model->toastSeverity(), ToastSeverity::partial);
  EXPECT_EQ(app->terminates, 1); // asked once, never forced
  // Giving up skips the haptic tap that a successful quit gives, but still takes a storage sample
  // and collects a new report.
  EXPECT_EQ(haptics(), 0);
  EXPECT_EQ(samples(), 1);
  EXPECT_EQ(collects(), 1);
  EXPECT_TRUE(model->quittingHolders().empty());
  // No timer is left, and ten more seconds confirm that neither a poll nor a second request
  // follows.
  EXPECT_EQ(fakes.executor->pendingTimers(), 0u);
  fakes.executor->advance(10);
  EXPECT_EQ(app->terminates, 1);
  EXPECT_EQ(collects(), 1);
}

TEST_F(GhostQuit, TwoInstancesMustBothEnd) {
  const auto first = fakes.running->add("files", 42, 0);
  const auto second = fakes.running->add("files", 43, 10);
  quit(files());
  EXPECT_EQ(first->terminates, 1);
  EXPECT_EQ(second->terminates, 1);
  // The first instance is gone at once, but the second stays for about 1 s. At 0.85 s there must
  // be no toast yet; at 1.05 s both have ended.
  fakes.executor->advance(0.85);
  EXPECT_FALSE(model->toastText());
  fakes.executor->advance(0.2);
  EXPECT_EQ(model->toastText(), QString("files quit"));
}

TEST_F(GhostQuit, NothingRunningOnlyRefreshes) {
  // Also the case of a holder whose process ended before Quit.
  quit(files());
  EXPECT_FALSE(model->toastText());
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_EQ(fakes.running->lookups.load(), 1);
  EXPECT_EQ(collects(), 1);
  // No app was asked to quit, so there is no sample and no tap, just the new collection that
  // replaces the outdated report.
  EXPECT_EQ(samples(), 0);
  EXPECT_EQ(haptics(), 0);
}

TEST_F(GhostQuit, HoldersThatAreNotApplicationsAreNeverQuit) {
  // Each would match a running instance, but none of them has a Quit.
  fakes.running->add("files", 5, 0);
  // In turn a command-line process, a system process and a simulator. The last two carry the
  // identifier of the running instance, so the kind alone has to stop them.
  for (const GhostHolder &h :
       {holder(5, "/usr/bin/tool", std::nullopt, false),
        holder(5, "/usr/lib/systemd/systemd-logind", "files", true),
        holder(5, "/opt/Developer/Platforms/sim/launchd_sim", "files", false)}) {
    quit(group(h, 1, 1));
    EXPECT_NE(GhostCard::kind(h), GhostCard::Kind::application) << h.executablePath;
  }
  // Zero look-ups show that the kind is checked before any process is searched for.
  EXPECT_EQ(fakes.running->lookups.load(), 0);
  EXPECT_EQ(collects(), 0);
  EXPECT_TRUE(model->quittingHolders().empty());
}

TEST_F(GhostQuit, ARealProcessThatIgnoresTheRequestIsLeftRunning) {
  bltest::TempDir dir;
  const std::string id = bltest::testAppId("org.example.Stubborn");
  const std::string entry = dir / (id + ".desktop");
  // Launched as the desktop launches an app, so that only the shell is the app's instance.
  const std::string launch =
      std::string("export GIO_LAUNCHED_DESKTOP_FILE_PID=$$; exec /bin/sh -c \"") +
      bltest::stubbornScript + "\"";
  // The shell puts its own pid in the variable with $$ and then calls exec, which keeps that pid,
  // so the value names the process that stays. Processes it starts inherit the variable but have
  // other pids. The entry path can be passed in from here, whereas the pid is known only once the
  // shell runs.
  bltest::TestProcess child({"/bin/sh", "-c", launch},
                            {"GIO_LAUNCHED_DESKTOP_FILE=" + entry, "PATH=/usr/bin:/bin"});
  // Until the script ignores SIGTERM, the request would end the child and the test would see an
  // ordinary quit.
  ASSERT_TRUE(child.waitUntilIgnoring(SIGTERM));
  // Swaps in the real process list while the executor stays fake, so the six seconds of polling
  // below pass without real waiting.
  makeActions(std::make_shared<LinuxRunningApplications>());
  GhostHolder stubborn = holder(child.pid(), "/bin/sh", id, false);
  stubborn.appPath = entry;

  quit(group(stubborn, 1, 1));
  EXPECT_EQ(model->quittingHolders(), ProcessSet{child.pid()});
  fakes.executor->advance(6.1);
  EXPECT_EQ(model->toastText(), QString::fromStdString(id) +
                                    " is still open. Save your work and quit "
                                    "it to get the space back.");
  EXPECT_TRUE(model->quittingHolders().empty());
  EXPECT_TRUE(child.isAlive()) << "SIGTERM was ignored and nothing stronger was sent";
  // The child has survived the quit on purpose, so the test ends it itself.
  child.kill();
}

TEST_F(GhostQuit, RefreshStoresEvenAnEmptyReport) {
  // A filled report is put in place first; otherwise an empty result that was stored would look
  // the same as one that was dropped.
  bltest::arrange(*model).setGhostReport(
      reportOf({group(holder(1, "/bin/x", "x", false), 1, 900'000'000)}));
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
    // All cases share one model and its counters, so the check compares with the count before this
    // call. A failed shutdown must collect a new report just as a successful one does.
    const int before = collects();
    actions->shutDownSimulators();
    fakes.executor->runUntilIdle();
    EXPECT_EQ(model->toastText(), QString::fromStdString(c.toast));
    EXPECT_EQ(collects(), before + 1);
  }
}
