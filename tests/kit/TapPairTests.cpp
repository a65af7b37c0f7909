#include <gtest/gtest.h>
#include <string>
#include <vector>

#include "Kit/TapPair.h"

using namespace baylark;

namespace {

// A scheduler whose jobs run only when the test says the time has passed.
struct FakeClock {
  std::vector<std::pair<TapPair::Job, std::shared_ptr<bool>>> jobs;
  TapPair::Scheduler scheduler() {
    return [this](double, TapPair::Job job) -> TapPair::Cancel {
      auto cancelled = std::make_shared<bool>(false);
      jobs.push_back({std::move(job), cancelled});
      return [cancelled] { *cancelled = true; };
    };
  }
  void pass() {
    auto due = std::move(jobs);
    jobs.clear();
    for (auto &[job, cancelled] : due)
      if (!*cancelled)
        job();
  }
};

} // namespace

TEST(TapPair, ASingleClickWaitsAndADoubleClickWins) {
  // Each step: "r" a release, "d" the double-click press, "t" the interval passing.
  const struct {
    const char *steps;
    const char *heard;
  } cases[] = {
      {"rt", "1"},      // one click, once the interval passed
      {"r", ""},        // not yet
      {"rdrt", "2"},    // a double click: no single click before or after it
      {"rtrt", "11"},   // two slow clicks
      {"rrt", "1"},     // a second release replaces the first wait
      {"rdrtrt", "21"}, // a click after the double click counts again
  };
  for (const auto &c : cases) {
    FakeClock clock;
    std::string heard;
    {
      TapPair taps;
      for (const char *step = c.steps; *step; ++step) {
        if (*step == 'r')
          taps.release(clock.scheduler(), 0.4, [&heard] { heard += '1'; });
        else if (*step == 'd') {
          taps.doubleClick();
          heard += '2';
        } else
          clock.pass();
      }
    }
    clock.pass(); // a view gone cancels its wait
    EXPECT_EQ(heard, c.heard) << c.steps;
  }
}
