/*
 * Checks what the model does when it starts and when a deep link reaches it. Settings, arguments
 * and access are set on the fakes, makeModel builds a model from them, and start() or handleURL()
 * then moves the phase, the screen or both. A started scan appears at once as a job in the fake
 * scanner, so tests read its path and the scanning phase before they run the executor, which would
 * finish it. The link tests compare the model with a separate table of expected outcomes and also
 * check that links remove nothing and run no tool.
 */
#include <QSettings>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>

#include "AppModel.h"
#include "DeepLink.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/TreeBuilder.h"
#include "support/WaitUntil.h"

using namespace baylark;
using bltest::buildTree;
using bltest::file;
using bltest::ScanOutcome;

namespace {

const std::string home = "/home/tester";

// Writes straight to the settings file rather than through Prefs. The local QSettings saves its
// change when it is destroyed on return, so the value is in the file before a model is made. Null
// removes the key, which is a different case from storing "off".
void setScanAtLaunch(const char *value) {
  QSettings settings(QString::fromStdString(Prefs::filePath()), QSettings::IniFormat);
  if (value)
    settings.setValue("scanAtLaunch", value);
  else
    settings.remove("scanAtLaunch");
}

std::string contents(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  if (!in)
    return "<none>";
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class StartTest : public ::testing::Test {
protected:
  // The baseline is a user past the welcome, with no earlier scans and no scan at launch, so a
  // test states just what differs from that.
  void SetUp() override {
    fakes.prefs->setHasSeenWelcome(true);
    fakes.prefs->setLastScans({});
    setScanAtLaunch(nullptr);
  }
  // Drains the executor so that work queued during construction is over before the test acts.
  // Arguments, and any replacement of fakes.prefs, must be in place before this call because the
  // environment is taken here.
  std::unique_ptr<AppModel> makeModel() {
    auto model = std::make_unique<AppModel>(fakes.env());
    fakes.executor->runUntilIdle();
    return model;
  }
  // Counts jobs since the last forgetScans(), whether or not they have finished.
  size_t scansStarted() const { return fakes.scanners->jobs.size(); }
  // Forgets the scans started so far, letting go of their callbacks (which hold the jobs).
  void forgetScans() {
    // Clearing the list alone would not free the jobs, since a callback and its job would keep
    // each other alive.
    for (const auto &job : fakes.scanners->jobs)
      job->releaseCallback();
    fakes.scanners->jobs.clear();
  }

  bltest::FakeModelEnv fakes;
};

} // namespace

TEST_F(StartTest, StartDecisionTable) {
  struct Case {
    const char *name;
    bool seenWelcome, limited, access;
    const char *scanOption; // "--scan=" value, or none
    const char *scanAtLaunch;
    Phase::Kind phase;
    std::string scanned; // the path scanned, "" for none
  };
  // The rows fix the order of the decision: the welcome comes first, then the access check, then
  // --scan, then scanAtLaunch, and home if nothing is left. Limited mode skips the first two. For
  // example, "first run with a target" has both /data and "home" to scan, yet shows the welcome
  // and scans nothing.
  const std::vector<Case> cases = {
      {"first run", false, false, true, nullptr, nullptr, Phase::Kind::welcome, ""},
      {"first run with a target", false, false, true, "/data", "home", Phase::Kind::welcome, ""},
      {"first run in limited mode", false, true, false, nullptr, nullptr, Phase::Kind::home, ""},
      {"no access", true, false, false, "/data", "home", Phase::Kind::needsAccess, ""},
      {"no access, limited", true, true, false, "/data", nullptr, Phase::Kind::scanning, "/data"},
      {"explicit target", true, false, true, "/data", "home", Phase::Kind::scanning, "/data"},
      {"scan at launch", true, false, true, nullptr, "home", Phase::Kind::scanning, home},
      {"scan at launch off", true, false, true, nullptr, "off", Phase::Kind::home, ""},
      {"nothing to scan", true, false, true, nullptr, nullptr, Phase::Kind::home, ""},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    fakes.prefs->setHasSeenWelcome(c.seenWelcome);
    setScanAtLaunch(c.scanAtLaunch);
    fakes.access->granted = c.access;
    fakes.arguments = {"/usr/bin/baylark"};
    if (c.limited)
      fakes.arguments.push_back("--limited");
    if (c.scanOption)
      fakes.arguments.push_back(std::string("--scan=") + c.scanOption);
    auto model = makeModel();
    model->start();
    EXPECT_EQ(model->phase().kind(), c.phase);
    // An assertion rather than an expectation, because the next check indexes jobs[0].
    ASSERT_EQ(scansStarted(), c.scanned.empty() ? 0u : 1u);
    if (!c.scanned.empty()) {
      EXPECT_EQ(fakes.scanners->jobs[0]->path, c.scanned);
    }
    // The row's scan is finished before its job is dropped, so nothing from it is counted in the
    // next row.
    fakes.executor->runUntilIdle();
    forgetScans();
  }
}

TEST_F(StartTest, LimitedTogetherWithWelcomeShowsTheWelcome) {
  // SetUp marks the welcome as seen, so it is the --welcome argument that brings it up here, and
  // it also cancels --limited.
  fakes.arguments = {"/usr/bin/baylark", "--limited", "--welcome"};
  auto model = makeModel();
  model->start();
  EXPECT_EQ(model->phase(), Phase::welcome());
  EXPECT_FALSE(model->limitedMode());
}

TEST_F(StartTest, FinishingTheWelcomeGoesOnToTheAccessProbe) {
  fakes.prefs->setHasSeenWelcome(false);
  fakes.access->granted = false;
  auto model = makeModel();
  model->start();
  EXPECT_EQ(model->phase(), Phase::welcome());
  fakes.prefs->setHasSeenWelcome(true); // the welcome screen stores it first
  // Takes up the start decision again after the welcome step; access is still refused, so it stops
  // at the next gate.
  model->finishWelcome();
  EXPECT_EQ(model->phase(), Phase::needsAccess());
  model->continueWithoutAccess();
  EXPECT_TRUE(model->limitedMode());
  EXPECT_EQ(model->phase(), Phase::home());
  EXPECT_EQ(scansStarted(), 0u); // no scan starts by itself
}

TEST_F(StartTest, TheAccessScreenProbesEveryTwoSecondsUntilAccessIsGranted) {
  fakes.access->granted = false;
  auto model = makeModel();
  model->start();
  ASSERT_EQ(model->phase(), Phase::needsAccess());
  model->startAccessWatch();
  // Covers the probes at 2 and 4, both refused. Access is granted just after the second, so the
  // next probe at 6 is the first to see it: nothing has changed at 5.9, and the last 0.1 brings
  // home.
  fakes.executor->advance(4);
  EXPECT_EQ(model->phase(), Phase::needsAccess());
  fakes.access->granted = true;
  fakes.executor->advance(1.9);
  EXPECT_EQ(model->phase(), Phase::needsAccess());
  fakes.executor->advance(0.1);
  EXPECT_EQ(model->phase(), Phase::home());
  EXPECT_TRUE(model->hasFullDiskAccess());
  EXPECT_EQ(scansStarted(), 0u);
}

TEST_F(StartTest, AccessGrantedAfterThePhaseMovedOnOnlyRecordsTheAccess) {
  fakes.access->granted = false;
  auto model = makeModel();
  model->start();
  model->startAccessWatch();
  model->continueWithoutAccess();
  model->stopAccessWatch(); // the access screen goes
  fakes.executor->advance(10);
  fakes.access->granted = true;
  fakes.executor->advance(10); // the watch ended with the access screen
  EXPECT_FALSE(model->hasFullDiskAccess());
  // Puts the model in a later phase by hand, so the direct accessGranted() call can show that a
  // late grant sets the flag without pulling the user back to home.
  bltest::arrange(*model).setPhase(Phase::ready());
  model->accessGranted();
  EXPECT_TRUE(model->hasFullDiskAccess());
  EXPECT_EQ(model->phase(), Phase::ready());
}

TEST_F(StartTest, LaunchNodePathsNotInTheTreeAreIgnored) {
  // One path lies outside the scanned folder. The other begins with the home path but climbs out
  // through "..", so a plain prefix comparison would wrongly accept it.
  fakes.arguments = {"/usr/bin/baylark", "--zoom=/nowhere", "--select=" + home + "/../etc",
                     "--scan=" + home};
  ScanOutcome outcome;
  outcome.tree = buildTree(home, {file("a.bin", 10)});
  fakes.scanners->push(outcome);
  auto model = makeModel();
  model->start();
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(model->focus(), 0);
  EXPECT_EQ(model->selection(), std::nullopt);
}

TEST(DeepLinkTest, SchemeAndHostAreReadAsWritten) {
  struct Case {
    std::string text;
    std::optional<std::string> scheme, host;
  };
  const std::vector<Case> cases = {
      {"baylark://trends", "baylark", "trends"},
      {"BAYLARK://Trends", "BAYLARK", "Trends"},
      {"baylark://tr%65nds/x?y#z", "baylark", "tr%65nds"},
      {"baylark://user@reclaim:80/path", "baylark", "reclaim"},
      {"baylark:trends", "baylark", std::nullopt},
      {"baylark://", "baylark", ""},
      {"trends", std::nullopt, std::nullopt},
      {"://trends", std::nullopt, std::nullopt},
      {"1baylark://trends", std::nullopt, std::nullopt},
      {"bay lark://trends", std::nullopt, std::nullopt},
      {"", std::nullopt, std::nullopt},
  };
  for (const Case &c : cases) {
    const DeepLink link = DeepLink::parse(c.text);
    EXPECT_EQ(link.scheme, c.scheme) << c.text;
    EXPECT_EQ(link.host, c.host) << c.text;
  }
}

namespace {

// "other" is the exact lower-case scheme with a host that is neither trends nor reclaim, or with
// no host; "foreign" is a different scheme, a different spelling of it, or none.
enum class LinkKind { trends, reclaim, other, foreign };

struct Outcome {
  Phase::Kind phase; // the phase after the link
  Screen::Kind screen;
  bool scans;
};

// What the application does with each kind of link in each phase, starting on the explore
// screen.
Outcome expected(Phase::Kind phase, LinkKind kind) {
  using P = Phase::Kind;
  using S = Screen::Kind;
  const Outcome nothing{phase, S::explore, false};
  // Must come first: the trends case below ignores the phase and would otherwise open over the
  // welcome or the access screen.
  if (kind == LinkKind::foreign || phase == P::welcome || phase == P::needsAccess)
    return nothing;
  // Placed before the check for a running scan, because trends opens during a scan too and leaves
  // it running.
  if (kind == LinkKind::trends)
    return {phase, S::trends, false};
  if (phase == P::scanning || phase == P::analyzing)
    return nothing;
  if (kind == LinkKind::reclaim) {
    if (phase == P::ready)
      return {phase, S::reclaim, false};
    // The one combination that starts a scan.
    if (phase == P::home)
      return {P::scanning, S::explore, true};
    // Left for idle and failed, where there is no tree to reclaim from: the trends screen opens
    // and the phase stays.
    return {phase, S::trends, false};
  }
  // An unknown host leads home from idle, home and failed, but does not take a ready tree away.
  return phase == P::ready ? nothing : Outcome{P::home, S::explore, false};
}

} // namespace

TEST_F(StartTest, DeepLinksOverPhaseHostAndScheme) {
  // Appended to "reclaim" below, it shows that the host is compared whole and not by its
  // beginning.
  const std::string longPart(100000, 'a');
  const std::vector<std::pair<std::string, LinkKind>> links = {
      {"baylark://trends", LinkKind::trends},
      {"baylark://trends/../../etc/passwd?run=rm%20-rf#x", LinkKind::trends},
      {"baylark://reclaim", LinkKind::reclaim},
      {"baylark://reclaim?goal=999999999999&free=1", LinkKind::reclaim},
      {"baylark://other", LinkKind::other},
      {"baylark://TRENDS", LinkKind::other},
      {"baylark://tr%65nds", LinkKind::other},
      {"baylark:trends", LinkKind::other},
      {"baylark://" + longPart, LinkKind::other},
      {"baylark://reclaim" + longPart, LinkKind::other},
      {"baylark://%00%2F..%2F", LinkKind::other},
      {"BAYLARK://trends", LinkKind::foreign},
      {"Baylark://reclaim", LinkKind::foreign},
      {"https://trends", LinkKind::foreign},
      {"file:///home/tester", LinkKind::foreign},
      {"trends", LinkKind::foreign},
      {"", LinkKind::foreign},
  };
  const std::vector<Phase> phases = {Phase::idle(),         Phase::welcome(),
                                     Phase::needsAccess(),  Phase::home(),
                                     Phase::scanning(1, 2), Phase::analyzing(),
                                     Phase::ready(),        Phase::failed("Cannot read")};
  makeModel(); // the journal as a model leaves it when it opens
  const std::string journalBefore = contents(fakes.journalFile);
  for (const Phase &phase : phases)
    for (const auto &[link, kind] : links) {
      // The link is cut to 60 characters so that a failure does not print a host of 100,000.
      SCOPED_TRACE(testing::Message()
                   << static_cast<int>(phase.kind()) << " " << link.substr(0, 60));
      auto model = makeModel();
      // A new model for each of the 136 pairs (8 phases by 17 links), so no link sees what an
      // earlier one left behind.
      bltest::arrange(*model).setPhase(phase);
      const std::vector<int> collector = model->collector();
      model->handleURL(QString::fromStdString(link));
      const Outcome want = expected(phase.kind(), kind);
      // Checked before the executor runs, while a started scan still shows as scanning.
      EXPECT_EQ(model->phase().kind(), want.phase);
      EXPECT_EQ(model->screen().kind, want.screen);
      ASSERT_EQ(scansStarted(), want.scans ? 1u : 0u);
      if (want.scans) {
        EXPECT_EQ(fakes.scanners->jobs[0]->path, home);
      }
      // Lets whatever the link set going run to its end, so the checks below would also catch a
      // delayed removal.
      fakes.executor->runUntilIdle();
      EXPECT_EQ(model->collector(), collector);
      EXPECT_FALSE(model->isRemoving());
      EXPECT_TRUE(model->busyProjects().empty());
      EXPECT_TRUE(model->uninstalling().empty());
      forgetScans();
    }
  // The fakes are shared by the whole loop, so these totals cover every pair at once.
  EXPECT_EQ(contents(fakes.journalFile), journalBefore);
  EXPECT_EQ(fakes.trash->calls, 0);
  EXPECT_EQ(fakes.tools->lookups, 0); // no tool was even looked for, let alone run
  EXPECT_EQ(fakes.runner->count(), 0);
}

TEST_F(StartTest, ReclaimOnTheHomeScreenScansTheScanAtLaunchTarget) {
  // With the key absent the link scans home, as the table test above expects; "startup" makes the
  // target differ, which shows that the setting is followed.
  setScanAtLaunch("startup");
  auto model = makeModel();
  bltest::arrange(*model).setPhase(Phase::home());
  model->handleURL("baylark://reclaim");
  ASSERT_EQ(scansStarted(), 1u);
  EXPECT_EQ(fakes.scanners->jobs[0]->path, fakes.env().startupTarget().path);
}

// The tray's Free Up Space before any scan: the scan it starts ends on that screen, once.
TEST_F(StartTest, ReclaimBeforeAnyScanEndsOnFreeUpSpaceOnceTheScanIsDone) {
  ScanOutcome outcome;
  outcome.tree = buildTree(home, {file("a.bin", 10)});
  // Queued twice: once for the scan the link starts and once for the later scan below.
  fakes.scanners->push(outcome);
  fakes.scanners->push(outcome);
  auto model = makeModel();
  bltest::arrange(*model).setPhase(Phase::home());
  model->handleURL("baylark://reclaim");
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->phase(), Phase::ready());
  EXPECT_EQ(model->screen().kind, Screen::Kind::reclaim);
  // A later scan of the user's own ends on the map as before.
  model->show(Screen::Kind::explore);
  // The wish to end on the reclaim screen must be used up by the first scan, or this one would
  // land there again.
  model->scan(fakes.env().homeTarget(), false);
  fakes.executor->runUntilIdle();
  EXPECT_EQ(model->screen().kind, Screen::Kind::explore);
}

// With the settings read off the window's thread, the start decision waits for their first
// read and then follows it: not the welcome a settings file not yet read would give.
TEST_F(StartTest, TheStartWaitsForTheFirstReadOfTheSettings) {
  setScanAtLaunch("home");
  // Replaces the Prefs object that SetUp used, and must happen before makeModel takes the
  // environment.
  fakes.prefs = std::make_shared<Prefs>();
  fakes.prefs->handFileToSettingsThread();
  auto model = makeModel();
  model->start();
  EXPECT_EQ(model->phase().kind(), Phase::Kind::idle) << "nothing decided before the read";
  // The read happens on another thread, so the test waits for the phase to change instead of
  // advancing the fake clock.
  ASSERT_TRUE(bltest::waitUntil([&] { return model->phase().kind() != Phase::Kind::idle; }));
  EXPECT_EQ(model->phase().kind(), Phase::Kind::scanning) << "the welcome was passed";
  ASSERT_EQ(scansStarted(), 1u);
  EXPECT_EQ(fakes.scanners->jobs[0]->path, home) << "the scan at launch";
}
