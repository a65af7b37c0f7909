/*
 * Feeds hand-built storage histories and plain numbers to the functions that work out what the
 * Storage Weather screen shows, and compares the resulting texts, coordinates and card order with
 * expected ones. The chart tests follow one path: a history becomes daily points, the points give
 * a domain in GB, and the domain with a plot area gives the curve, ticks and labels. Day
 * boundaries are local midnights, so a global GoogleTest environment sets the time zone before the
 * first test runs; without it they would follow the machine's own zone.
 */
#include <cmath>
#include <cstdlib>
#include <gtest/gtest.h>
#include <limits>
#include <optional>
#include <string>

#include "Bytes.h"
#include "Kit/ChartGeometry.h"
#include "TrendsFigures.h"

using namespace baylark;
using namespace baylark::TrendsScreen;

namespace {

constexpr int64_t day = 86'400;
constexpr double gb = 1e9;
const TextContext english;

// A zone with a clock change inside the chart's month, for every test of this file.
class Zone : public ::testing::Environment {
public:
  void SetUp() override {
    // The final 1 replaces a TZ inherited from the shell, and tzset makes the C library take up
    // the new value.
    setenv("TZ", "Europe/Berlin", 1);
    tzset();
  }
};
// Registration has to happen before RUN_ALL_TESTS, which this namespace-scope initializer ensures.
// GoogleTest owns the environment and deletes it, so nothing here may.
const auto *const zone = ::testing::AddGlobalTestEnvironment(new Zone);

// 2025-03-20 00:00 in Berlin (UTC+1); the clocks go forward on 2025-03-30.
constexpr int64_t march20 = 1'742'425'200;

// One sample a day, each stamped with local midnight. Aiming at noon first keeps the clock change,
// which shifts a plain multiple of 24 hours by an hour, from pushing a sample into a neighbouring
// day.
StorageHistory dailyHistory(const std::vector<uint64_t> &free, int64_t firstDay = march20) {
  StorageHistory history;
  for (size_t i = 0; i < free.size(); ++i)
    history.samples.push_back(
        {startOfLocalDay(firstDay + int64_t(i) * day + 12 * 3600), free[i], 1'000 * uint64_t(gb)});
  return history;
}

} // namespace

// The rows sit on both sides of each symbol change: 29 and 30 days, 89 and 90 days. The trend is
// in bytes a day, negative when space shrinks. In the last row the symbol follows the 12 days,
// while headline and detail need a trend and fall back to gathering.
TEST(TrendsFigures, WeatherCardFromTheForecastAndTrend) {
  // A named string, since the table keeps only its c_str() pointer, which must stay valid through
  // the loop.
  const std::string measuring = "Baylark measures free space every 30 minutes. The forecast "
                                "appears after three days.";
  const struct Case {
    const char *name;
    std::optional<int64_t> days;
    std::optional<double> trend;
    const char *symbol, *headline, *detail;
  } cases[] = {
      {"no data", {}, {}, "cloud.sun.fill", "Gathering data", measuring.c_str()},
      {"full now", 0, -2e9, "cloud.bolt.rain.fill", "Full in about 0 days",
       "Your computer loses about 2 GB a day at the current pace."},
      {"one day", 1, -2e9, "cloud.bolt.rain.fill", "Full in about 1 day", nullptr},
      {"29 days", 29, -2e9, "cloud.bolt.rain.fill", "Full in about 29 days", nullptr},
      {"30 days", 30, -2e9, "cloud.rain.fill", "Full in about 30 days", nullptr},
      {"89 days", 89, -2e9, "cloud.rain.fill", "Full in about 89 days", nullptr},
      {"90 days", 90, -2e9, "cloud.sun.fill", "Full in about 90 days", nullptr},
      {"rising",
       {},
       1.5e9,
       "sun.max.fill",
       "Free space is stable",
       "Your computer gains about 1.5 GB a day. Nothing to worry about."},
      {"exactly 0",
       {},
       0.0,
       "sun.max.fill",
       "Free space is stable",
       "Your computer gains about 0 bytes a day. Nothing to worry about."},
      {"falling slower than a year",
       {},
       -2'700'000.0,
       "sun.max.fill",
       "Free space is stable",
       "Your computer loses about 2.7 MB a day at the current pace."},
      {"pace truncated to whole bytes",
       {},
       -999.9,
       "sun.max.fill",
       "Free space is stable",
       "Your computer loses about 999 bytes a day at the current pace."},
      {"a forecast without a trend reads as gathering",
       12,
       {},
       "cloud.bolt.rain.fill",
       "Gathering data",
       measuring.c_str()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(weatherSymbol(c.days, c.trend), c.symbol);
    EXPECT_EQ(headline(c.days, c.trend, english), c.headline);
    // A null detail marks a row that checks the symbol and headline alone.
    if (c.detail) {
      EXPECT_EQ(detail(c.trend, english), c.detail);
    }
  }
}

TEST(TrendsFigures, ReadingsOfAnEmptyAndAShortHistory) {
  const Readings empty = read(StorageHistory{}, march20);
  EXPECT_FALSE(empty.daysUntilFull);
  EXPECT_FALSE(empty.trend);
  EXPECT_FALSE(empty.latestFree);
  EXPECT_TRUE(empty.points.empty());
  EXPECT_TRUE(empty.growth.empty());
  EXPECT_FALSE(showsChart(empty.points));

  const StorageHistory one = dailyHistory({40 * uint64_t(gb)});
  EXPECT_FALSE(showsChart(read(one, march20 + day).points)) << "one day: the placeholder";
  const StorageHistory two = dailyHistory({40 * uint64_t(gb), 39 * uint64_t(gb)});
  const Readings readings = read(two, march20 + 2 * day);
  EXPECT_TRUE(showsChart(readings.points)) << "two days: the chart";
  // The figure comes from the later of the two samples, not from the larger one.
  EXPECT_EQ(readings.latestFree, 39 * uint64_t(gb));
}

// Domain bounds are in GB. Values from 100 to 200 span 100 and get 8 more at each end, hence 92
// and 208; three zeros have no span and must still give a domain of some height.
TEST(TrendsFigures, ChartDomainAndItsRestingMarks) {
  const struct Case {
    const char *name;
    std::vector<uint64_t> free;
    double lower, upper;
  } cases[] = {
      {"100 to 200", {100 * uint64_t(gb), 200 * uint64_t(gb)}, 92, 208},
      {"order does not matter",
       {200 * uint64_t(gb), 150 * uint64_t(gb), 100 * uint64_t(gb)},
       92,
       208},
      {"a full disk: zeros give one unit above the floor", {0, 0, 0}, 0, 1},
      {"equal values", {50 * uint64_t(gb), 50 * uint64_t(gb)}, 46, 52},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    // The 100 GB sample of the first row is 30 days old here and must still be in the series, or
    // the lower bound would not come out as 92.
    const Domain domain = chartDomain(dailyHistory(c.free).dailySeries(30, march20 + 30 * day));
    EXPECT_NEAR(domain.lower, c.lower, 1e-9);
    EXPECT_NEAR(domain.upper, c.upper, 1e-9);
  }

  // Before the appear animation every mark rests on the floor (92), afterwards on its value.
  const auto points = dailyHistory({100 * uint64_t(gb), 200 * uint64_t(gb), 150 * uint64_t(gb)})
                          .dailySeries(30, march20 + 30 * day);
  const Domain domain = chartDomain(points);
  std::vector<CurvePoint> values;
  for (const auto &p : points)
    values.push_back({double(p.date), chartValue(p.free)});
  const ChartScale scale{double(points.front().date), double(points.back().date), domain.lower,
                         domain.upper};
  const PlotArea area{0, 0, 300, 220};
  // With a rise of 0 each point has the y of the domain's lower bound, which is the bottom of the
  // area, 220, as y grows downwards.
  const ChartPath resting = chartPath(values, scale, area, 0);
  for (const CurvePoint &p : resting.points)
    EXPECT_DOUBLE_EQ(p.y, chartY(92, scale, area));
  EXPECT_DOUBLE_EQ(resting.baseline, 220);
  const ChartPath drawn = chartPath(values, scale, area, 1);
  // The second point, 200 GB, lies 108 of 116 units above the floor: 220 - 108 / 116 * 220 is
  // about 15.2 from the top.
  EXPECT_NEAR(drawn.points[1].y, 220 - (200 - 92) / (208.0 - 92) * 220, 1e-9);
}

// Runs extreme histories through the whole path from read() to the curve, ticks and labels, and
// demands finite numbers inside the plot at the start, middle and end of the rise.
TEST(TrendsFigures, NothingUnreadableReachesThePainter) {
  const uint64_t most = std::numeric_limits<uint64_t>::max();
  const struct Case {
    const char *name;
    StorageHistory history;
  } cases[] = {
      {"a full disk", dailyHistory({0, 0, 0, 0})},
      {"near 2^64 bytes", dailyHistory({most, most - 1, most / 2})},
      {"missing days",
       [] {
         // Samples on days 0, 9 and 20 leave gaps, and the reading on day 25 comes after the last
         // of them.
         StorageHistory h = dailyHistory({80 * uint64_t(gb)});
         h.samples.push_back({march20 + 9 * day, 70 * uint64_t(gb), 1'000 * uint64_t(gb)});
         h.samples.push_back({march20 + 20 * day, 75 * uint64_t(gb), 1'000 * uint64_t(gb)});
         return h;
       }()},
      {"a sample dated in the future",
       [] {
         StorageHistory h = dailyHistory({80 * uint64_t(gb), 79 * uint64_t(gb)});
         // Dated 375 days after the moment of reading, with only 10 bytes free.
         h.samples.push_back({march20 + 400 * day, 10, 1'000 * uint64_t(gb)});
         return h;
       }()},
  };
  for (const Case &c : cases) {
    SCOPED_TRACE(c.name);
    const Readings r = read(c.history, march20 + 25 * day);
    // ASSERT leaves the whole test, not just this case. It stands before front() and back() below,
    // which need at least one point.
    ASSERT_TRUE(showsChart(r.points));
    const Domain domain = chartDomain(r.points);
    ASSERT_GT(domain.upper, domain.lower);
    std::vector<CurvePoint> values;
    for (const auto &p : r.points)
      values.push_back({double(p.date), chartValue(p.free)});
    const ChartScale scale{values.front().x, values.back().x, domain.lower, domain.upper};
    for (double rise : {0.0, 0.5, 1.0}) {
      const ChartPath path = chartPath(values, scale, {0, 0, 500, 220}, rise);
      ASSERT_EQ(path.points.size(), values.size());
      // A cubic segment stays within the hull of its start, its two controls and its end, so a
      // curve that could swing out of the plot shows up in a control point even when its ends are
      // fine.
      for (const CurveSegment &s : path.segments)
        for (const CurvePoint &p : {s.control1, s.control2, s.end}) {
          EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
          EXPECT_GE(p.y, -1e-6);
          EXPECT_LE(p.y, 220 + 1e-6);
        }
    }
    for (double tick : axisTicks(domain)) {
      EXPECT_TRUE(std::isfinite(tick));
      EXPECT_FALSE(axisLabel(tick, english).empty());
    }
    EXPECT_FALSE(dateMarks(r.points.front().date, r.points.back().date, "en_US").empty());
  }
}

// For 92 to 208, steps of 50 give 100, 150 and 200, while steps of 20 would give six values, so 50
// wins. Ticks are multiples of the step inside the domain and need not touch its ends.
TEST(TrendsFigures, AboutFourTicksOnOneTwoFiveSteps) {
  const struct Case {
    Domain domain;
    std::vector<double> ticks;
  } cases[] = {
      {{92, 208}, {100, 150, 200}},
      {{0, 1}, {0, 0.5, 1}},
      {{46, 52}, {46, 48, 50, 52}},
      {{0.37, 0.52}, {0.4, 0.45, 0.5}},
      {{230.5, 1'040}, {400, 600, 800, 1'000}},
  };
  // 0…1: steps of 0.5 give three values, of 0.2 six: three is nearer four.
  for (const Case &c : cases) {
    SCOPED_TRACE(testing::Message() << c.domain.lower << "..." << c.domain.upper);
    const std::vector<double> ticks = axisTicks(c.domain);
    ASSERT_EQ(ticks.size(), c.ticks.size());
    for (size_t i = 0; i < ticks.size(); ++i) {
      EXPECT_DOUBLE_EQ(ticks[i], c.ticks[i]);
      EXPECT_GE(ticks[i], c.domain.lower);
      EXPECT_LE(ticks[i], c.domain.upper);
    }
  }
  // A domain with no width, an infinite end or a NaN end yields no ticks at all.
  EXPECT_TRUE(axisTicks({5, 5}).empty());
  EXPECT_TRUE(axisTicks({0, std::numeric_limits<double>::infinity()}).empty());
  EXPECT_TRUE(axisTicks({std::nan(""), 1}).empty());
}

// Axis values are GB and turn into whole bytes before formatting: 1.5e-9 is 1.5 bytes and reads as
// 1. Negative values become 0, and 2e10 GB, which is 2e19 bytes, exceeds 64 bits and is held at
// the largest count.
TEST(TrendsFigures, AxisLabelsAreBytes) {
  const struct Case {
    double value;
    std::string label;
  } cases[] = {
      {100, "100 GB"},
      {0.2, "200 MB"},
      {0, "0 bytes"},
      {-3, "0 bytes"},
      {1.5e-9, "1 byte"},
      {2e10, Bytes::format(std::numeric_limits<uint64_t>::max(), english.locale)},
  };
  for (const Case &c : cases)
    EXPECT_EQ(axisLabel(c.value, english), c.label) << c.value;
}

TEST(TrendsFigures, ADateLabelEverySevenCalendarDays) {
  // Across the clock change each mark is still a local midnight, seven days apart by calendar.
  const auto marks = dateMarks(march20, march20 + 29 * day - 3600, "en_US.UTF-8");
  const std::vector<std::string> labels = {"Mar 20", "Mar 27", "Apr 3", "Apr 10", "Apr 17"};
  ASSERT_EQ(marks.size(), labels.size());
  for (size_t i = 0; i < marks.size(); ++i) {
    EXPECT_EQ(marks[i].label, labels[i]);
    EXPECT_EQ(marks[i].date, startOfLocalDay(marks[i].date));
  }
  // March 27 to April 3 contains March 30: 167 hours, or 601,200 seconds.
  EXPECT_EQ(marks[2].date - marks[1].date, 7 * day - 3600) << "a week with a 23-hour day";
  EXPECT_EQ(dateLabel(march20, "en_GB.UTF-8"), "20 Mar");
  EXPECT_EQ(dateLabel(march20, "fr_FR.UTF-8"), "20 mars");
  EXPECT_EQ(dateLabel(march20, "C"), "Mar 20");
  // A range that ends before it starts has no marks; one of a single instant has its own.
  EXPECT_TRUE(dateMarks(march20, march20 - 1, "C").empty());
  EXPECT_EQ(dateMarks(march20, march20, "C").size(), 1u);
}

TEST(TrendsFigures, GrowthRowsTheSixLargestWithBars) {
  StorageHistory history;
  history.folders.push_back({march20 - 7 * day, {}});
  history.folders.push_back({march20, {}});
  const std::vector<std::pair<std::string, uint64_t>> grown = {
      {"/home/bob/.cache", 9 * uint64_t(gb)},
      {"/home/bob2/x", 7 * uint64_t(gb)},
      {"/home/bob/Videos", 5 * uint64_t(gb)},
      {"/srv/a", 4 * uint64_t(gb)},
      {"/srv/b", 3 * uint64_t(gb)},
      {"/srv/tiny", 1'000},
      {"/srv/smallest", 10},
  };
  for (const auto &[path, bytes] : grown) {
    // Each folder is in both measurements, and the base of 1 byte cancels out, so its growth is
    // exactly the listed number.
    history.folders[0].sizes[path] = 1;
    history.folders[1].sizes[path] = 1 + bytes;
  }
  const Readings readings = read(history, march20);
  ASSERT_EQ(readings.growth.size(), 6u) << "only the six largest";
  const auto rows = growthRows(readings.growth, "/home/bob", english);
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(rows[0].name, ".cache");
  EXPECT_EQ(rows[0].shown, "~/.cache");
  EXPECT_EQ(rows[0].path, "/home/bob/.cache");
  EXPECT_EQ(rows[0].sizeText, "+9 GB");
  // "/home/bob" is also a prefix of "/home/bob2", so the home is shortened only where a whole path
  // component ends.
  EXPECT_EQ(rows[1].shown, "/home/bob2/x") << "another user's home stays as it is";
  EXPECT_EQ(rows[5].name, "tiny");
  EXPECT_DOUBLE_EQ(rows[0].share, 1);
  EXPECT_DOUBLE_EQ(growthBarWidth(rows[0].share, 300, true), 300) << "the largest spans it all";
  // 1,000 bytes against 9 GB would be about 0.00003 of the 300 units, so the minimum width
  // applies.
  EXPECT_DOUBLE_EQ(growthBarWidth(rows[5].share, 300, true), 4) << "a tiny growth keeps 4";
  EXPECT_DOUBLE_EQ(growthBarWidth(rows[0].share, 300, false), 4) << "resting before appear";
  EXPECT_DOUBLE_EQ(growthBarWidth(std::nan(""), 300, true), 4);

  // A largest growth of 0 is never divided by; odd names show on one line.
  const auto odd = growthRows(
      {{"/home/bob/a\nb", 0, 0}, {"/srv/-rf", 0, 0}, {std::string("/srv/caf\xe9"), 0, 0}},
      "/home/bob", english);
  // Zero over zero would be NaN; the share has to be a plain 0.
  EXPECT_EQ(odd[0].share, 0);
  EXPECT_EQ(odd[0].name, "a?b");
  EXPECT_EQ(odd[0].shown, "~/a?b");
  EXPECT_EQ(odd[0].path, "/home/bob/a\nb") << "Reveal gets the path as recorded";
  EXPECT_EQ(odd[1].name, "-rf");
  // A lone 0xE9 byte is not valid UTF-8 and shows as the replacement character.
  EXPECT_EQ(odd[2].name, "caf\uFFFD");
}

// Having no time of a last measurement means still waiting; having one means measured, with
// nothing to list.
TEST(TrendsFigures, GrowthCardTextsWithoutRows) {
  EXPECT_EQ(growthEmptyText(std::nullopt, english),
            "Baylark measures the folders that usually grow once a day, in the background.");
  EXPECT_EQ(growthEmptyText(march20, english), "Nothing grew noticeably this week.");
}

TEST(TrendsFigures, StaggerIndicesWithAndWithoutTheVolume) {
  using C = Card;
  // Headroom and chart share index 1, so leaving headroom out opens no gap in the sequence.
  EXPECT_EQ(
      cards(true),
      (std::vector<ShownCard>{
          {C::weather, 0}, {C::headroom, 1}, {C::chart, 1}, {C::growth, 2}, {C::settings, 3}}));
  const auto without = cards(false);
  // -1 stands for a card that is not in the list.
  EXPECT_EQ(staggerIndex(without, C::headroom), -1);
  EXPECT_EQ(staggerIndex(without, C::chart), 1) << "the chart keeps its index";
  EXPECT_EQ(staggerIndex(without, C::growth), 2);
  EXPECT_EQ(staggerIndex(without, C::settings), 3);
}
