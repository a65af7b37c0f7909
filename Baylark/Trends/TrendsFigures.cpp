/*
 * Turns a storage history into the values and texts of a trends screen, with functions that keep
 * no state between calls. `read` collects the figures for one moment; its days and trend are the
 * input for symbol, headline and detail, its points for the chart's domain, and its growth list
 * for the rows and their bars. Axis ticks follow from the domain, and axisLabel undoes the scaling
 * of chartValue. Missing data travels as an empty optional or list, and each function has its own
 * answer to it.
 */
#include "TrendsFigures.h"

#include <QDate>
#include <QLocale>
#include <QString>
#include <algorithm>
#include <cmath>
#include <ctime>
#include <limits>

#include "Kit/PathDisplay.h"
#include "platform/FileSystem.h"

namespace baylark::TrendsScreen {

Readings read(const StorageHistory &history, int64_t now) {
  Readings readings;
  readings.daysUntilFull = history.daysUntilFull(now);
  readings.trend = history.freeSpaceTrend(trendDays, now);
  readings.points = history.dailySeries(chartDays, now);
  readings.growth = history.folderGrowth(growthPeriod, now);
  // Keeps the first entries, so which folders remain depends on the order folderGrowth returns.
  if (readings.growth.size() > maxGrowthRows)
    readings.growth.resize(maxGrowthRows);
  if (!history.samples.empty())
    readings.latestFree = history.samples.back().free;
  return readings;
}

// The tests run from most to least urgent: 29 days give the storm, 30 to 89 rain, 90 or more the
// clouded sun. The clouded sun also stands for a missing trend; the clear sun needs a trend and no
// predicted day.
std::string weatherSymbol(std::optional<int64_t> days, std::optional<double> trend) {
  if (days && *days <= 29)
    return "cloud.bolt.rain.fill";
  if (days && *days <= 89)
    return "cloud.rain.fill";
  if (days || !trend)
    return "cloud.sun.fill";
  return "sun.max.fill";
}

std::string headline(std::optional<int64_t> days, std::optional<double> trend,
                     const TextContext &text) {
  // The trend is tested first, so a day count without a trend is not announced.
  if (!trend)
    return text.text("Gathering data");
  if (days)
    return text.format(countedKey("Full in about %lld day", "Full in about %lld days", *days),
                       {std::to_string(*days)});
  return text.text("Free space is stable");
}

namespace {

// A byte count of a real number: truncated toward zero, negative as 0, at most the largest
// count (a double of 2⁶⁴ does not fit).
uint64_t wholeBytes(double bytes) {
  // Written as a negated comparison so that NaN also gives 0.
  if (!(bytes > 0))
    return 0;
  // Converting a double that is out of range for the integer type is undefined behaviour, so large
  // values are capped before the cast.
  if (bytes >= 18446744073709549568.0) // the largest double below 2⁶⁴
    return std::numeric_limits<uint64_t>::max();
  return static_cast<uint64_t>(bytes);
}

} // namespace

std::string detail(std::optional<double> trend, const TextContext &text) {
  if (!trend)
    return text.text("Baylark measures free space every 30 minutes. The forecast appears after "
                     "three days.");
  const std::string pace = text.bytes(wholeBytes(std::fabs(*trend)));
  if (*trend < 0)
    return text.format("Your computer loses about %@ a day at the current pace.", {pace});
  return text.format("Your computer gains about %@ a day. Nothing to worry about.", {pace});
}

std::vector<ShownCard> cards(bool volumeReadable) {
  // Headroom and chart share stagger index 1, so the indices from the chart onwards stay the same
  // when the headroom card is left out.
  std::vector<ShownCard> shown{{Card::weather, 0}};
  if (volumeReadable)
    shown.push_back({Card::headroom, 1});
  shown.push_back({Card::chart, 1});
  shown.push_back({Card::growth, 2});
  shown.push_back({Card::settings, 3});
  return shown;
}

int staggerIndex(const std::vector<ShownCard> &shown, Card card) {
  for (const ShownCard &c : shown)
    if (c.card == card)
      return c.staggerIndex;
  // Reached for a card that is not shown, such as headroom on an unreadable volume.
  return -1;
}

bool showsChart(const std::vector<StorageHistory::Sample> &points) { return points.size() >= 2; }

double chartValue(uint64_t freeBytes) { return static_cast<double>(freeBytes) / chartUnit; }

Domain chartDomain(const std::vector<StorageHistory::Sample> &points) {
  if (points.empty())
    return {0, 1};
  const auto [low, high] = std::minmax_element(
      points.begin(), points.end(), [](const auto &a, const auto &b) { return a.free < b.free; });
  // Leaves 8 % of the lowest value below the curve and 4 % of the highest above it: readings from
  // 100 to 200 units give 92 to 208.
  Domain domain{std::max(chartValue(low->free) * 0.92, 0.0), chartValue(high->free) * 1.04};
  // Readings that are all 0 would give an empty range; the domain becomes 0 to 1, which axisTicks
  // can divide.
  if (!(domain.upper > domain.lower))
    domain.upper = domain.lower + 1;
  return domain;
}

namespace {

// The multiples of one step inside lower…upper. A step below 1 is applied as a division by its
// inverse, so 0.2 × 3 reads 0.6 and not 0.6000000000000001.
std::vector<double> multiplesInside(const Domain &domain, double factor, double power) {
  // For factor 2 and power -1 the inverse is 10 / 2 = 5, so the third multiple is 3 / 5.
  const double inverse = power < 0 ? std::pow(10, -power) / factor : 0;
  const double step = power < 0 ? 1 / inverse : factor * std::pow(10, power);
  const double first = std::ceil(domain.lower / step), last = std::floor(domain.upper / step);
  std::vector<double> ticks;
  // Counting whole multiples, and not adding the step again and again, keeps rounding errors from
  // piling up. The cap of 100 bounds steps that are far too fine.
  for (double i = first; i <= last && ticks.size() < 100; ++i)
    ticks.push_back(power < 0 ? i / inverse : i * step);
  return ticks;
}

} // namespace

std::vector<double> axisTicks(const Domain &domain, int desired) {
  const double span = domain.upper - domain.lower;
  // Infinite or NaN bounds and an empty span stop here, before the logarithm and the loops.
  if (desired < 1 || !std::isfinite(domain.lower) || !std::isfinite(span) || !(span > 0))
    return {};
  // Of the steps 1, 2 and 5 times a power of ten around span ÷ desired, the one whose count is
  // nearest the desired count; of two as near, the one with more values.
  const double power = std::floor(std::log10(span / desired));
  std::vector<double> best;
  for (double p = power - 1; p <= power + 1; ++p)
    for (double factor : {1.0, 2.0, 5.0}) {
      // For 92 to 208 and 4 desired ticks, 116 / 4 = 29 gives power 1, so steps from 1 to 500 are
      // tried. Step 20 yields 6 values and step 50 yields 100, 150 and 200; 3 is nearer to 4 than
      // 6 is, so 50 wins.
      std::vector<double> ticks = multiplesInside(domain, factor, p);
      const auto distance = [desired](const std::vector<double> &t) {
        return std::abs(static_cast<int>(t.size()) - desired);
      };
      if (best.empty() || distance(ticks) < distance(best) ||
          (distance(ticks) == distance(best) && ticks.size() > best.size()))
        best = std::move(ticks);
    }
  return best;
}

std::string axisLabel(double value, const TextContext &text) {
  return text.bytes(wholeBytes(value * chartUnit));
}

namespace {

QLocale localeNamed(const std::string &locale) {
  // Cuts encoding and modifier off a POSIX locale name: "de_DE.UTF-8@euro" becomes "de_DE". Names
  // that stand for no language at all fall back to en_US.
  const QString name = QString::fromStdString(locale).section('.', 0, 0).section('@', 0, 0);
  return QLocale(name.isEmpty() || name == "C" || name == "POSIX" ? QStringLiteral("en_US") : name);
}

// Noon of the local day `days` after the day holding `date`: a time that exists on every day,
// whatever a clock change does to midnight.
int64_t localNoonAfter(int64_t date, int days) {
  const time_t t = static_cast<time_t>(date);
  struct tm parts {};
  localtime_r(&t, &parts);
  // mktime carries an overflowing day into the next month: 31 January plus 7 is day 38, which
  // becomes 7 February.
  parts.tm_mday += days;
  parts.tm_hour = 12;
  parts.tm_min = parts.tm_sec = 0;
  // -1 lets mktime work out whether summer time holds on the new day; the flag of the starting day
  // could shift the result by an hour.
  parts.tm_isdst = -1;
  return static_cast<int64_t>(mktime(&parts));
}

} // namespace

std::string dateLabel(int64_t date, const std::string &locale) {
  const time_t t = static_cast<time_t>(date);
  struct tm parts {};
  localtime_r(&t, &parts);
  const QDate day(parts.tm_year + 1900, parts.tm_mon + 1, parts.tm_mday);
  const QLocale qlocale = localeNamed(locale);
  // The locale's short date tells whether its day comes before its month.
  const QString order = qlocale.dateFormat(QLocale::ShortFormat);
  // "dd.MM.yy" puts the day first and gives "d MMM"; "M/d/yy" gives "MMM d".
  const bool dayFirst = order.indexOf('d') >= 0 && order.indexOf('d') < order.indexOf('M');
  return qlocale.toString(day, dayFirst ? QStringLiteral("d MMM") : QStringLiteral("MMM d"))
      .toStdString();
}

std::vector<DateMark> dateMarks(int64_t first, int64_t last, const std::string &locale) {
  std::vector<DateMark> marks;
  if (last < first)
    return marks;
  for (int days = 0; days <= 400; days += dateStrideDays) {
    // Every mark is counted from `first` and goes through noon, so days of 23 or 25 hours do not
    // shift later marks. A mark exactly at `last` is kept, and the limit of 400 days bounds the
    // list for very long ranges.
    const int64_t date = startOfLocalDay(localNoonAfter(first, days));
    if (date > last)
      break;
    marks.push_back({date, dateLabel(date, locale)});
  }
  return marks;
}

std::vector<GrowthRow> growthRows(const std::vector<StorageHistory::Growth> &growth,
                                  const std::string &home, const TextContext &text) {
  // Starting at 0 keeps shrunken folders from setting the scale. Growths of 400, 100 and -50 give
  // shares of 1, 0.25 and 0; if nothing grew, every share is 0 and nothing is divided by zero.
  int64_t largest = 0;
  for (const auto &g : growth)
    largest = std::max(largest, g.bytes);
  std::vector<GrowthRow> rows;
  rows.reserve(growth.size());
  for (const auto &g : growth) {
    const uint64_t bytes = g.bytes > 0 ? static_cast<uint64_t>(g.bytes) : 0;
    const double share =
        largest > 0 ? std::clamp(double(bytes) / static_cast<double>(largest), 0.0, 1.0) : 0;
    rows.push_back({g.path, singleLine(lastPathComponent(g.path)),
                    singleLine(displayPath(g.path, home)), text.format("+%@", {text.bytes(bytes)}),
                    share});
  }
  return rows;
}

double growthBarWidth(double share, double available, bool drawn) {
  // A bar not yet drawn has the minimum width, which gives it a width to grow from; non-finite
  // input gets the same width and so does not reach the layout.
  if (!drawn || !std::isfinite(share) || !std::isfinite(available))
    return minimumBarWidth;
  return std::max(minimumBarWidth, available * std::clamp(share, 0.0, 1.0));
}

std::string growthEmptyText(std::optional<int64_t> lastFolderMeasure, const TextContext &text) {
  // Tells an empty list with no measurement behind it from one where folders were measured without
  // notable growth.
  if (!lastFolderMeasure)
    return text.text("Baylark measures the folders that usually grow once a day, in the "
                     "background.");
  return text.text("Nothing grew noticeably this week.");
}

} // namespace baylark::TrendsScreen
