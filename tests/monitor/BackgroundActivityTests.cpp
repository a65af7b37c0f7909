/*
 * Drives a repeating job by hand: the executor supplies the timers, and a separate wall clock
 * decides when the job is due. The job finishes only when it calls the function it was given, so a
 * test can hold a run open.
 */
#include <gtest/gtest.h>

#include "BackgroundActivity.h"
#include "support/ManualExecutor.h"

using baylark::BackgroundActivity;

namespace {

// The function from wall() points back at this object, which must therefore outlive the activity;
// the tests declare it first.
struct Clocked {
  std::shared_ptr<bltest::ManualExecutor> executor = std::make_shared<bltest::ManualExecutor>();
  double shift = 0;
  std::function<double()> wall() {
    return [this] { return executor->wallClock() + shift; };
  }
};

// Work that counts its runs in `runs` and finishes each at once.
auto finishingAtOnce(int &runs) {
  return [&runs](std::function<void()> finished) {
    ++runs;
    finished();
  };
}

TEST(BackgroundActivityTest, RunsOnceDueAndNeverOverlapsAnUnfinishedRun) {
  Clocked clock;
  int runs = 0;
  std::function<void()> pending;
  BackgroundActivity activity(clock.executor, clock.wall(), {"x", 1000, 30},
                              [&](std::function<void()> finished) {
                                ++runs;
                                pending = std::move(finished);
                              });
  EXPECT_EQ(activity.tick(), 30);
  // Ticks come every 30 seconds, so 990 is the last before the job is due at 1000 and 1020 the
  // first after it.
  clock.executor->advance(990);
  EXPECT_EQ(runs, 0);
  clock.executor->advance(30);
  EXPECT_EQ(runs, 1);
  EXPECT_TRUE(activity.isRunning());
  clock.executor->advance(5000);
  EXPECT_EQ(runs, 1);
  pending();
  pending(); // a second report changes nothing
  EXPECT_FALSE(activity.isRunning());
  // The next run is counted from the finish, not from the start.
  EXPECT_EQ(activity.nextDue(), clock.executor->wallClock() + 1000);
  clock.executor->advance(1020);
  EXPECT_EQ(runs, 2);
}

TEST(BackgroundActivityTest, WallClockJumpsForwardRunOnceAndBackwardDoNotStall) {
  Clocked clock;
  int runs = 0;
  BackgroundActivity activity(clock.executor, clock.wall(), {"x", 1800, 300},
                              finishingAtOnce(runs));
  // The tick is 60 although the tolerance is 300; above, a tolerance of 30 gave 30.
  EXPECT_EQ(activity.tick(), 60);
  // Ten intervals are missed, yet they are made up by one run.
  clock.shift += 10 * 1800; // asleep for five hours
  clock.executor->advance(60);
  EXPECT_EQ(runs, 1);
  clock.executor->advance(60);
  EXPECT_EQ(runs, 1);
  clock.shift -= 7 * 86'400; // set back a week
  clock.executor->advance(1800 + 60);
  EXPECT_EQ(runs, 2);
}

TEST(BackgroundActivityTest, StopsTickingWhenGone) {
  Clocked clock;
  int runs = 0;
  {
    BackgroundActivity activity(clock.executor, clock.wall(), {"x", 60, 60}, finishingAtOnce(runs));
  }
  clock.executor->advance(600);
  EXPECT_EQ(runs, 0);
}

} // namespace
