/*
 * Checks the free-space advice for a volume at its exact boundaries, then what asking to free
 * space does to the model. The first three tests are pure: a volume built from total and available
 * bytes goes in, and a row, label or number comes out. The last two build an AppModel over fakes
 * and call freeUp with a goal in bytes. With a result for the startup disk at hand the model
 * collects immediately; from the home phase it stores the goal and starts a scan.
 */
#include <gtest/gtest.h>

#include "AppModel.h"
#include "Headroom.h"
#include "Prefs.h"
#include "support/ArrangeModel.h"
#include "support/FakeModelEnv.h"
#include "support/ShownTree.h"
#include "support/TreeBuilder.h"
#include "support/Volumes.h"

using namespace baylark;

namespace {

VolumeInfo volumeOf(uint64_t total, uint64_t available) {
  return bltest::volumeInfo("/", "Computer", total, 0, available);
}

} // namespace

TEST(Headroom, UpdateRowShortfallAndGoal) {
  struct Case {
    uint64_t available;
    // Bytes missing from the 5'000'000'000 needed, and 0 once available reaches that figure, so
    // exactly 5 GB already counts as ready.
    uint64_t shortfall;
    // The shortfall plus 2'000'000'000 bytes of margin: 2.5 GB short gives a goal of 4.5 GB.
    // Without a shortfall there is no goal at all, rather than a goal of 0.
    std::optional<uint64_t> goal;
    std::string title;
    std::string button;
  };
  // The need is what a Debian release upgrade takes on the root volume (Headroom::updateNeed).
  const std::vector<Case> cases{
      {5'000'000'000, 0, std::nullopt, "Ready for the next system update", ""},
      {31'000'000'000, 0, std::nullopt, "Ready for the next system update", ""},
      {4'999'999'999, 1, 2'000'000'001, "1 byte short for the next system update",
       "Free Up 1 byte"},
      {0, 5'000'000'000, 7'000'000'000, "5 GB short for the next system update", "Free Up 5 GB"},
      {2'500'000'000, 2'500'000'000, 4'500'000'000, "2.5 GB short for the next system update",
       "Free Up 2.5 GB"}};
  const TextContext text;
  for (const Case &c : cases) {
    const VolumeInfo volume = volumeOf(500'000'000'000, c.available);
    EXPECT_EQ(Headroom::shortfall(volume), c.shortfall) << c.available;
    EXPECT_EQ(Headroom::goal(volume), c.goal) << c.available;
    const Headroom::Row row = Headroom::updateRow(volume, text);
    EXPECT_EQ(row.title, c.title);
    EXPECT_EQ(row.tone, c.shortfall ? Headroom::Tone::amber : Headroom::Tone::green);
    EXPECT_EQ(row.symbol, c.shortfall ? "arrow.down.circle.fill" : "checkmark.circle.fill");
    EXPECT_EQ(row.subtitle, "A major system update needs about 5 GB free.");
    // The label names the shortfall, not the larger goal: with 0 available it reads 5 GB while the
    // goal is 7 GB. It is empty when nothing is short.
    EXPECT_EQ(Headroom::freeUpLabel(volume, text), c.button);
  }
}

TEST(Headroom, HeadroomRowByShare) {
  struct Case {
    uint64_t total;
    uint64_t available;
    std::string symbol;
    Headroom::Tone tone;
    std::string title;
    std::string percent;
  };
  using T = Headroom::Tone;
  // The tiers compare the unrounded share, while the subtitle shows it rounded. So 149 of 1000 is
  // 14.9%, under the 15% limit and amber, yet reads "15%"; 99 of 1000 is 9.9%, in the lowest tier,
  // yet reads "10%". Both limits belong to the tier above them.
  const std::vector<Case> cases{
      {100, 15, "gauge.with.dots.needle.67percent", T::green, "Plenty of room to stay fast", "15%"},
      {100, 80, "gauge.with.dots.needle.67percent", T::green, "Plenty of room to stay fast", "80%"},
      {0, 0, "gauge.with.dots.needle.67percent", T::green, "Plenty of room to stay fast", "100%"},
      {100, 10, "gauge.with.dots.needle.33percent", T::amber, "Getting tight", "10%"},
      {1000, 149, "gauge.with.dots.needle.33percent", T::amber, "Getting tight", "15%"},
      {1000, 99, "gauge.with.dots.needle.0percent", T::amber,
       "Too little free space for the system to stay fast", "10%"},
      {100, 0, "gauge.with.dots.needle.0percent", T::amber,
       "Too little free space for the system to stay fast", "0%"}};
  const TextContext text;
  for (const Case &c : cases) {
    const Headroom::Row row = Headroom::headroomRow(volumeOf(c.total, c.available), text);
    EXPECT_EQ(row.symbol, c.symbol) << c.total << " " << c.available;
    EXPECT_EQ(row.tone, c.tone) << c.total << " " << c.available;
    EXPECT_EQ(row.title, c.title) << c.total << " " << c.available;
    EXPECT_EQ(row.subtitle, c.percent + " free. Below 10%, the system has less room for memory "
                                        "swap, updates and the working files of apps like "
                                        "GIMP and Android Studio.");
  }
}

TEST(Headroom, ShareOfAnEmptyVolumeIsWhole) {
  // A total of 0 can't be divided by, so the share is fixed at 1.0 whatever is available.
  EXPECT_EQ(Headroom::share(volumeOf(0, 0)), 1.0);
  EXPECT_EQ(Headroom::share(volumeOf(0, 5)), 1.0);
  // A total of 0 with nothing available: the update row still reads from available alone.
  EXPECT_EQ(Headroom::updateRow(volumeOf(0, 0), TextContext()).tone, Headroom::Tone::amber);
}

class HeadroomFreeUp : public ::testing::Test {
protected:
  // Runs before the test body, so the preference is already set when the body constructs its
  // AppModel.
  void SetUp() override { fakes.prefs->setHasSeenWelcome(true); }
  bltest::FakeModelEnv fakes;
};

TEST_F(HeadroomFreeUp, WithTheStartupDiskReadyItCollectsAtOnce) {
  AppModel model(fakes.env());
  fakes.executor->runUntilIdle();
  // Not an entry of "/" itself: those never go.
  auto tree = bltest::buildTree("/", {bltest::file("srv/big", 40'000'000'000)});
  bltest::showTree(model, tree,
                   {RuleMatch{bltest::makeRule("r", Safety::safe), *tree->find("/srv/big")}});
  // The shown tree serves the goal as the startup disk's result, so the target has to match before
  // freeUp is called.
  bltest::arrange(model).setTarget(fakes.env().startupTarget());
  Headroom::freeUp(model, 2'000'000'001);
  EXPECT_EQ(model.screen().kind, Screen::Kind::reclaim);
  // The single 40 GB item more than covers the goal of about 2 GB.
  EXPECT_EQ(model.collector().size(), 1u);
  EXPECT_TRUE(model.showReview());
  EXPECT_TRUE(fakes.scanners->jobs.empty());
  EXPECT_FALSE(model.pendingGoal());
}

TEST_F(HeadroomFreeUp, OtherwiseTheGoalWaitsForAFreshScanOfTheStartupDisk) {
  AppModel model(fakes.env());
  fakes.executor->runUntilIdle();
  bltest::arrange(model).setPhase(Phase::home());
  Headroom::freeUp(model, 2'000'000'001);
  EXPECT_EQ(model.pendingGoal(), 2'000'000'001u);
  ASSERT_EQ(fakes.scanners->jobs.size(), 1u);
  EXPECT_EQ(model.target(), fakes.env().startupTarget());
  EXPECT_EQ(model.phase().kind(), Phase::Kind::scanning);
  // The scan is left unfinished, so its callback and the queued work are dropped while the local
  // model still exists.
  for (const auto &job : fakes.scanners->jobs)
    job->releaseCallback();
  fakes.executor->discardPending();
}
