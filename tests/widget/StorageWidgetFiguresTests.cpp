/*
 * Checks the arithmetic and wording behind the widget without drawing anything. Many tests run a
 * table of inputs through one function, putting edge values such as zero totals, NaN and
 * out-of-range fractions beside ordinary ones. Two small helpers build snapshots and histories in
 * memory, so no snapshot file is involved. Ring and sparkline results are geometry with y growing
 * downward: the ring starts at the top, and sparkline points are scaled to 0 to 1.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "StorageProvider.h"
#include "StorageWidgetFigures.h"

using namespace baylark;
using namespace baylark::widget;

namespace {

StorageSnapshot volume(uint64_t total, uint64_t free) {
  StorageSnapshot s;
  s.total = total;
  s.free = free;
  return s;
}

// The value at index i is dated i days after the epoch, so the list runs oldest first.
std::vector<StorageSnapshot::Point> history(std::vector<uint64_t> values) {
  std::vector<StorageSnapshot::Point> points;
  for (size_t i = 0; i < values.size(); ++i)
    points.push_back({static_cast<int64_t>(i) * 86'400, values[i]});
  return points;
}

TEST(Figures, UsedFractionOfTotalAndFree) {
  // A total of 0 gives 0 instead of a division by zero. Free above total also gives 0, where an
  // unsigned 100 - 200 would wrap to a huge number.
  struct Case {
    uint64_t total, free;
    double used;
  } cases[] = {{0, 0, 0},   {0, 50, 0},      {100, 200, 0},     {100, 100, 0},
               {100, 0, 1}, {100, 25, 0.75}, {UINT64_MAX, 0, 1}};
  for (const Case &c : cases)
    EXPECT_DOUBLE_EQ(usedFraction(volume(c.total, c.free)), c.used) << c.total << " " << c.free;
  const StorageSnapshot sample = sampleSnapshot(0, "Computer");
  EXPECT_NEAR(usedFraction(sample), 0.8802, 0.00005);
  EXPECT_EQ(percentText(usedFraction(sample)), "88%");
}

TEST(Figures, PercentTextRoundsToWholePercent) {
  // Halves round up: 0.885 is 88.5 percent and gives 89%, where rounding to even would give 88%.
  // NaN and negatives count as 0, and 3 is capped at 100%.
  struct Case {
    double fraction;
    const char *text;
  } cases[] = {{0, "0%"},   {0.004, "0%"}, {0.005, "1%"}, {0.885, "89%"},
               {1, "100%"}, {NAN, "0%"},   {-1, "0%"},    {3, "100%"}};
  for (const Case &c : cases)
    EXPECT_EQ(percentText(c.fraction), c.text) << c.fraction;
}

TEST(Figures, RingShowsASliverAtLeastAndATurnAtMost) {
  // The end angle is 360 * shown - 90, so the minimum of 0.005 gives 1.8 - 90 = -88.2. The shadow
  // starts above 0.9; 0.9 itself has none.
  struct Case {
    double fraction, shown, endAngle, shadow;
  } cases[] = {
      {-1, 0.005, -88.2, 0},
      {0, 0.005, -88.2, 0},
      {0.5, 0.5, 90, 0},
      {0.9, 0.9, 234, 0},
      {0.9001, 0.9001, 234.036, 0.18},
      {1, 1, 270, 0.18},
      {2, 1, 270, 0.18},
      {NAN, 0.005, -88.2, 0},
  };
  for (const Case &c : cases) {
    const RingGeometry ring = usageRing(c.fraction, 11, 108, 108);
    EXPECT_DOUBLE_EQ(ring.shown, c.shown) << c.fraction;
    EXPECT_NEAR(ring.endAngle, c.endAngle, 1e-9) << c.fraction;
    EXPECT_DOUBLE_EQ(ring.endShadowOpacity, c.shadow) << c.fraction;
  }
}

TEST(Figures, RingIsASquareCentredInTheOfferedSpace) {
  // The shorter side sets the square, here 100. The radius runs to the middle of the 11-wide line,
  // (100 - 11) / 2 = 44.5, so the stroke stays inside the box.
  const RingGeometry wide = usageRing(0.25, 11, 200, 100);
  EXPECT_DOUBLE_EQ(wide.side, 100);
  EXPECT_DOUBLE_EQ(wide.radius, 44.5);
  EXPECT_DOUBLE_EQ(wide.centerX, 100);
  EXPECT_DOUBLE_EQ(wide.centerY, 50);
  // A quarter ends at three o'clock.
  EXPECT_NEAR(wide.endDotX, 144.5, 1e-9);
  EXPECT_NEAR(wide.endDotY, 50, 1e-9);
  // A full turn ends on the start dot at the top.
  const RingGeometry full = usageRing(1, 11, 108, 108);
  EXPECT_NEAR(full.endDotX, 54, 1e-9);
  EXPECT_NEAR(full.endDotY, 54 - 48.5, 1e-9);
  EXPECT_DOUBLE_EQ(usageRing(0.5, 11, 5, 5).radius, 0); // thinner than its line draws nothing
}

TEST(Figures, SparklineDomainPadsAndNeverCollapses) {
  // For 10 and 100 the range of 90 is padded by 10.8% above, 100 + 9.72 = 109.72, and by 18%
  // below, where 10 - 16.2 is cut to 0. Equal values have no range, so 1000 is widened to 990 and
  // 1006 and zeros get 0 to 1; a scale of zero height could not be divided by.
  struct Case {
    const char *name;
    std::vector<uint64_t> values;
    double lower, upper;
  } cases[] = {
      {"low minimum", {10, 100}, 0, 109.72},
      {"order does not matter", {100, 10, 55}, 0, 109.72},
      {"all equal", {1000, 1000, 1000}, 990, 1006},
      {"all zero", {0, 0}, 0, 1},
      {"large", {119'100'000'000, 180'000'000'000}, 108'138'000'000, 186'577'200'000},
  };
  for (const Case &c : cases) {
    const auto domain = sparklineDomain(history(c.values));
    ASSERT_TRUE(domain) << c.name;
    // The tolerance grows with the value because doubles near 1e11 cannot resolve steps of 1e-9;
    // the fixed part keeps it above zero when the expected bound is 0.
    EXPECT_NEAR(domain->lower, c.lower, std::abs(c.lower) * 1e-12 + 1e-9) << c.name;
    EXPECT_NEAR(domain->upper, c.upper, std::abs(c.upper) * 1e-12 + 1e-9) << c.name;
  }
  EXPECT_FALSE(sparklineDomain(history({})));
  EXPECT_FALSE(sparklineDomain(history({5})));
}

TEST(Figures, SparklineDrawsOldestFirstWithinItsScale) {
  // Given newest first: the plot runs oldest first and ends on the newest sample.
  std::vector<StorageSnapshot::Point> newestFirst = {{300, 10}, {200, 100}, {100, 40}, {0, 100}};
  const auto plot = sparklinePlot(newestFirst);
  ASSERT_TRUE(plot);
  ASSERT_EQ(plot->points.size(), 4u);
  ASSERT_EQ(plot->segments.size(), 3u);
  EXPECT_DOUBLE_EQ(plot->points.front().x, 0);
  EXPECT_DOUBLE_EQ(plot->points.back().x, 1);
  // 10 free is the lowest point: nearest the bottom; upper (109.72) is the top.
  const double scale = plot->domain.upper - plot->domain.lower;
  // y is the distance below the upper bound divided by the scale: 10 gives 99.72 / 109.72, about
  // 0.91, and 100 gives about 0.09.
  EXPECT_DOUBLE_EQ(plot->points.back().y, (109.72 - 10) / scale);
  EXPECT_DOUBLE_EQ(plot->points.front().y, (109.72 - 100) / scale);
  for (const SparklineSegment &s : plot->segments) {
    for (const PlotPoint &p : {s.control1, s.control2, s.end}) {
      EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
      EXPECT_GE(p.y, 0);
      EXPECT_LE(p.y, 1);
    }
  }
  // Equal values: finite, flat, inside the scale.
  const auto flat = sparklinePlot(history({0, 0, 0}));
  ASSERT_TRUE(flat);
  for (const SparklineSegment &s : flat->segments) {
    EXPECT_DOUBLE_EQ(s.control1.y, 1);
    EXPECT_DOUBLE_EQ(s.end.y, 1);
  }
  EXPECT_FALSE(sparklinePlot(history({7})));
}

TEST(Figures, SparklineCurveStaysBetweenNeighbouringSamples) {
  // The dip to 90 and the level pair of zeros are where a smooth curve tends to overshoot. A
  // Bézier curve stays within the hull of its end and control points, so checking the control
  // heights covers the whole segment.
  const auto plot = sparklinePlot(history({50, 100, 90, 100, 0, 0, 60}));
  ASSERT_TRUE(plot);
  for (size_t i = 0; i < plot->segments.size(); ++i) {
    const double a = plot->points[i].y, b = plot->points[i + 1].y;
    const SparklineSegment &s = plot->segments[i];
    for (double y : {s.control1.y, s.control2.y}) {
      EXPECT_GE(y, std::min(a, b) - 1e-12) << i;
      EXPECT_LE(y, std::max(a, b) + 1e-12) << i;
    }
  }
}

TEST(Figures, TrendTurnsAmberWithinSixtyDays) {
  // 60 is the highest day count that sets the flag. No value means stable, whereas 0 is a real
  // forecast and sets it too.
  struct Case {
    std::optional<int64_t> days;
    TrendText label;
  } cases[] = {
      {std::nullopt, {"Stable", "checkmark.circle.fill", false}},
      {61, {"Full in ~61 days", "hourglass", false}},
      {60, {"Full in ~60 days", "hourglass", true}},
      {1, {"Full in ~1 days", "hourglass", true}},
      {0, {"Full in ~0 days", "hourglass", true}},
      {365, {"Full in ~365 days", "hourglass", false}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(trendLabel(c.days), c.label) << c.days.value_or(-1);
}

TEST(Figures, RowsShowOnlyWithSomethingToSay) {
  StorageSnapshot s = volume(10, 5);
  EXPECT_FALSE(showsReclaimable(s));
  EXPECT_FALSE(showsTopGrower(s));
  // A value that is present but 0 hides its row just as an absent one does.
  s.reclaimable = 0;
  s.topGrower = StorageSnapshot::Grower{"x", 0};
  EXPECT_FALSE(showsReclaimable(s));
  EXPECT_FALSE(showsTopGrower(s));
  s.reclaimable = 1;
  s.topGrower->bytes = 1;
  EXPECT_TRUE(showsReclaimable(s));
  EXPECT_TRUE(showsTopGrower(s));
  EXPECT_EQ(growerWeekText("12.6 GB"), "+12.6 GB this week");
  EXPECT_EQ(growerShortText("12.6 GB"), "+12.6 GB");
  EXPECT_TRUE(growerFullFormFits(100, 100));
  EXPECT_FALSE(growerFullFormFits(100.5, 100));
}

TEST(Figures, LayoutFollowsFamilyAndSnapshot) {
  EXPECT_EQ(layoutFor(Family::small, true), Layout::small);
  EXPECT_EQ(layoutFor(Family::medium, true), Layout::medium);
  EXPECT_EQ(layoutFor(Family::small, false), Layout::emptyNarrow);
  EXPECT_EQ(layoutFor(Family::medium, false), Layout::emptyWide);
}

TEST(Figures, PaletteFollowsTheColourScheme) {
  EXPECT_EQ(WidgetPalette::amber(true), (Rgb{1.0, 0.74, 0.32}));
  EXPECT_EQ(WidgetPalette::amber(false), (Rgb{0.6, 0.36, 0.0}));
  EXPECT_EQ(WidgetPalette::track(false), (Rgb{0.898, 0.906, 0.922}));
  // The view tests look for these two colours at the ring's start and end.
  EXPECT_EQ(WidgetPalette::ringColors.front(), WidgetPalette::blue);
  EXPECT_EQ(WidgetPalette::ringColors.back(), WidgetPalette::orange);
}

} // namespace
