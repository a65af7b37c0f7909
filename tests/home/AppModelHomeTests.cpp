/*
 * Checks how the model moves between the welcome, access and home screens, and how its access
 * watch polls. The fixture puts a counting probe in the model's environment and runs time on a
 * fake executor, so a test can say at which moment a probe must happen. The watch probes every 2
 * seconds, and the probe's answer decides whether the model leaves the access screen.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"

using namespace baylark;

namespace {

class CountingProbe final : public AccessProbe {
public:
  bool granted = false;
  mutable int probes = 0;
  bool hasFullDiskAccess() const override {
    ++probes;
    return granted;
  }
};

class HomeModel : public ::testing::Test {
protected:
  // The welcome counts as seen and the probe is swapped in before the model is built, so start()
  // goes by the probe alone unless a test resets the flag.
  void SetUp() override {
    fakes.prefs->setHasSeenWelcome(true);
    ModelEnv env = fakes.env();
    env.access = probe;
    model = std::make_unique<AppModel>(std::move(env));
    fakes.executor->runUntilIdle();
  }
  void TearDown() override { fakes.executor->discardPending(); }
  // The model on the access screen, with the probe's count back at 0.
  void showAccessScreen() {
    probe->granted = false;
    model->start();
    ASSERT_EQ(model->phase().kind(), Phase::Kind::needsAccess);
    // Start-up may probe as well, and the tests count only the watch's probes.
    probe->probes = 0;
  }

  bltest::FakeModelEnv fakes;
  std::shared_ptr<CountingProbe> probe = std::make_shared<CountingProbe>();
  std::unique_ptr<AppModel> model;
};

} // namespace

TEST_F(HomeModel, GetStartedStoresTheWelcomeBeforeThePhaseChanges) {
  fakes.prefs->setHasSeenWelcome(false);
  probe->granted = true;
  model->start();
  ASSERT_EQ(model->phase().kind(), Phase::Kind::welcome);
  std::vector<bool> seenAtChange;
  // The flag is read inside the signal, so it must be stored already when the phase changes; one
  // entry means the phase changed once.
  QObject::connect(model.get(), &AppModel::phaseChanged,
                   [&] { seenAtChange.push_back(fakes.prefs->hasSeenWelcome()); });
  model->getStarted();
  EXPECT_EQ(model->phase().kind(), Phase::Kind::home);
  EXPECT_EQ(seenAtChange, std::vector<bool>{true});
}

TEST_F(HomeModel, GetStartedWithoutAccessGoesToTheAccessScreen) {
  fakes.prefs->setHasSeenWelcome(false);
  probe->granted = false;
  model->start();
  model->getStarted();
  EXPECT_EQ(model->phase().kind(), Phase::Kind::needsAccess);
  EXPECT_TRUE(fakes.prefs->hasSeenWelcome());
}

// Probes fall at 2, 4 and 6 s. Access granted at 4 s is therefore still unnoticed at 5.9 s and
// found at 6 s.
TEST_F(HomeModel, TheWatchMovesToHomeOnceAccessAppears) {
  showAccessScreen();
  model->startAccessWatch();
  fakes.executor->advance(2);
  EXPECT_EQ(probe->probes, 1);
  fakes.executor->advance(2);
  EXPECT_EQ(probe->probes, 2);
  probe->granted = true;
  fakes.executor->advance(1.9);
  EXPECT_EQ(model->phase().kind(), Phase::Kind::needsAccess);
  fakes.executor->advance(0.1);
  EXPECT_TRUE(model->hasFullDiskAccess());
  EXPECT_EQ(model->phase().kind(), Phase::Kind::home);
  model->stopAccessWatch();
  fakes.executor->runUntilIdle();
}

TEST_F(HomeModel, AccessAlreadyThereWaitsForTheFirstProbe) {
  showAccessScreen();
  probe->granted = true;
  model->startAccessWatch();
  fakes.executor->advance(1.99);
  EXPECT_EQ(probe->probes, 0);
  EXPECT_FALSE(model->hasFullDiskAccess());
  fakes.executor->advance(0.01);
  EXPECT_EQ(model->phase().kind(), Phase::Kind::home);
  model->stopAccessWatch();
  fakes.executor->runUntilIdle();
}

TEST_F(HomeModel, AccessFoundAfterThePhaseMovedOnOnlyUpdatesTheFlag) {
  showAccessScreen();
  model->startAccessWatch();
  // The phase is moved by hand, so that the probe at 2 s finds another screen and must leave it
  // alone.
  bltest::arrange(*model).setPhase(Phase::failed("elsewhere"));
  probe->granted = true;
  fakes.executor->advance(2);
  EXPECT_TRUE(model->hasFullDiskAccess());
  EXPECT_EQ(model->phase(), Phase::failed("elsewhere"));
  model->stopAccessWatch();
  fakes.executor->runUntilIdle();
}

// Stopping at 1 s leaves the probe due at 2 s in place; it runs and may still move the phase, and
// sets up no further one.
TEST_F(HomeModel, AStoppedWatchStillProbesOnceMore) {
  showAccessScreen();
  model->startAccessWatch();
  fakes.executor->advance(1);
  probe->granted = true;
  model->stopAccessWatch();
  EXPECT_FALSE(model->isWatchingAccess());
  fakes.executor->runUntilIdle();
  EXPECT_EQ(probe->probes, 1);
  EXPECT_TRUE(model->hasFullDiskAccess());
  EXPECT_EQ(model->phase().kind(), Phase::Kind::home);
  // And then no more.
  fakes.executor->advance(10);
  EXPECT_EQ(probe->probes, 1);
}

// Probes run at 2 s and, after the stop at 3 s, at 4 s, which makes two.
TEST_F(HomeModel, AStoppedWatchWithoutAccessEndsToo) {
  showAccessScreen();
  model->startAccessWatch();
  fakes.executor->advance(3);
  model->stopAccessWatch();
  model->stopAccessWatch(); // a second stop adds nothing
  fakes.executor->advance(10);
  EXPECT_EQ(probe->probes, 2);
  EXPECT_EQ(model->phase().kind(), Phase::Kind::needsAccess);
}

// Unlike a stop, a restart drops the probe due at 2 s: none has run by 2.5 s, and the new watch's
// first comes at 3 s.
TEST_F(HomeModel, StartingAgainReplacesTheWatch) {
  showAccessScreen();
  model->startAccessWatch();
  fakes.executor->advance(1);
  model->startAccessWatch();
  fakes.executor->advance(1.5);
  EXPECT_EQ(probe->probes, 0);
  fakes.executor->advance(0.5);
  EXPECT_EQ(probe->probes, 1);
  model->stopAccessWatch();
  fakes.executor->runUntilIdle();
}

TEST_F(HomeModel, ScanWithoutAccessWhenAlreadyLimitedOnlyMovesThePhase) {
  showAccessScreen();
  bltest::arrange(*model).setLimitedMode(true);
  int limitedChanges = 0;
  QObject::connect(model.get(), &AppModel::limitedModeChanged, [&] { ++limitedChanges; });
  model->continueWithoutAccess();
  EXPECT_EQ(limitedChanges, 0);
  EXPECT_EQ(model->phase().kind(), Phase::Kind::home);
}
