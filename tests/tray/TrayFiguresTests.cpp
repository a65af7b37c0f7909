/*
 * Checks the text and figures of the tray panel, and the action chosen when one of its screens is
 * opened, as plain calls with no window or running model. The panel tests pass a fixed `now` and
 * an English context to `panel` and compare fields of the result, so no outcome depends on the
 * clock.
 */
#include <gtest/gtest.h>

#include "TrayFigures.h"
#include "support/Volumes.h"

using namespace baylark;
using namespace baylark::TrayFigures;

namespace {

const TextContext english;
const int64_t day = 86'400;
const int64_t now = 1'800'000'000;

// Each point is days before `now` and the free bytes then: {10, ...} is stamped 1'800'000'000 -
// 864'000 = 1'799'136'000. Samples keep the order given, oldest first in these cases.
StorageHistory history(std::vector<std::pair<int64_t, uint64_t>> points) {
  StorageHistory h;
  for (auto [daysAgo, free] : points)
    h.samples.push_back({now - daysAgo * day, free, 1'000'000'000'000});
  return h;
}

// The last two figures share a type, so swapping them still compiles: `freeStatfs` drives the bar,
// `important` the caption.
VolumeInfo volume(uint64_t total, uint64_t freeStatfs, uint64_t important) {
  return bltest::volumeInfo("/", "Computer", total, freeStatfs, important);
}

} // namespace

TEST(TrayFigures, TheForecastRowSaysOneOfThreeThings) {
  struct Case {
    const char *name;
    StorageHistory history;
    std::string expected;
  };
  // "falling" loses 10 GB a day with 100 GB left, yet expects 8 days, not 10: the last 20 GB do
  // not count as usable. "reserve used up" has only 10 GB left, already inside that margin, hence
  // 0 days.
  const std::vector<Case> cases{
      {"no samples", {}, "Gathering data for the forecast"},
      {"falling", history({{10, 200'000'000'000}, {5, 150'000'000'000}, {0, 100'000'000'000}}),
       "Full in about 8 days at this pace"},
      {"reserve used up", history({{10, 30'000'000'000}, {5, 20'000'000'000}, {0, 10'000'000'000}}),
       "Full in about 0 days at this pace"},
      {"rising", history({{10, 100'000'000'000}, {5, 150'000'000'000}, {0, 200'000'000'000}}),
       "Free space is stable"},
  };
  for (const Case &c : cases)
    EXPECT_EQ(panel("Computer", std::nullopt, c.history, now, 0, english).forecast, c.expected)
        << c.name;
}

TEST(TrayFigures, TheHeaderAndBarFollowTheStartupVolume) {
  struct Case {
    const char *name;
    std::optional<VolumeInfo> startup;
    std::optional<std::string> caption;
    std::optional<double> used;
  };
  // In "a quarter used" the bar is 1 - 300/400 = 0.25, while the caption quotes the 250 GB. A
  // total of 0 keeps its caption but has no fraction, as there is nothing to divide by.
  const std::vector<Case> cases{
      {"no startup volume", std::nullopt, std::nullopt, std::nullopt},
      {"total 0", volume(0, 0, 0), "0 bytes available of 0 bytes", std::nullopt},
      {"a quarter used", volume(400'000'000'000, 300'000'000'000, 250'000'000'000),
       "250 GB available of 400 GB", 0.25},
      // The bar measures the statfs free space; more free than total is nothing used.
      {"free above total", volume(100, 200, 50), "50 bytes available of 100 bytes", 0.0},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Panel shown = panel("Computer", c.startup, {}, now, 0, english);
    EXPECT_EQ(shown.title, "Computer");
    EXPECT_EQ(shown.caption, c.caption);
    EXPECT_EQ(shown.usedFraction, c.used);
  }
}

TEST(TrayFigures, TheReclaimRowShowsOnlyWithSomethingToFree) {
  EXPECT_FALSE(panel("Computer", std::nullopt, {}, now, 0, english).reclaim);
  EXPECT_EQ(panel("Computer", std::nullopt, {}, now, 1'500'000'000, english).reclaim,
            "1.5 GB can be freed safely");
}

TEST(TrayFigures, FreeUpSpaceOutsideReadyHandsTheModelTheLink) {
  struct Case {
    Screen::Kind screen;
    Phase phase;
    OpenAction expected;
  };
  // Only the reclaim screen depends on the phase here: it shows directly when ready, and is put
  // off until after the scan while scanning or analyzing.
  const std::vector<Case> cases{
      {Screen::Kind::reclaim, Phase::ready(), OpenAction::showScreen},
      {Screen::Kind::reclaim, Phase::idle(), OpenAction::reclaimLink},
      {Screen::Kind::reclaim, Phase::home(), OpenAction::reclaimLink},
      {Screen::Kind::reclaim, Phase::scanning(1, 2), OpenAction::reclaimAfterScan},
      {Screen::Kind::reclaim, Phase::analyzing(), OpenAction::reclaimAfterScan},
      {Screen::Kind::reclaim, Phase::failed("x"), OpenAction::reclaimLink},
      {Screen::Kind::trends, Phase::idle(), OpenAction::showScreen},
      {Screen::Kind::explore, Phase::home(), OpenAction::showScreen},
  };
  for (const Case &c : cases)
    EXPECT_EQ(openAction(c.screen, c.phase), c.expected);
}
