#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "Kit/Motion.h"
#include "Kit/Wording.h"
#include "StorageHistory.h"

namespace baylark {

// Every figure and text of the Storage Weather screen, derived afresh from the monitor's
// history at `now` (seconds since 1970). Plain values; the chart's values are in units of
// 1,000,000,000 bytes.
namespace TrendsScreen {

inline constexpr int chartDays = 30;
inline constexpr double trendDays = 21;
inline constexpr double growthPeriod = 604'800; // one week, in seconds
inline constexpr size_t maxGrowthRows = 6;
inline constexpr double chartUnit = 1e9;
inline constexpr int desiredTicks = 4;
inline constexpr int dateStrideDays = 7;
inline constexpr double minimumBarWidth = 4;
// On every appear the chart's marks and the growth bars rise from their resting size with this
// spring, after a short pause.
inline constexpr Spring riseSpring{0.9, 0.9, 0};
inline constexpr double riseDelay = 0.1;

// What the screen reads of the history, once per redraw.
struct Readings {
  std::optional<int64_t> daysUntilFull;
  std::optional<double> trend; // bytes per day over 21 days; negative when space shrinks
  std::vector<StorageHistory::Sample> points; // one per local day of the last 30, oldest first
  std::vector<StorageHistory::Growth> growth; // the first six of the week, largest first
  std::optional<uint64_t> latestFree;
};
Readings read(const StorageHistory &history, int64_t now);

// The weather card.
std::string weatherSymbol(std::optional<int64_t> days, std::optional<double> trend);
std::string headline(std::optional<int64_t> days, std::optional<double> trend,
                     const TextContext &text);
std::string detail(std::optional<double> trend, const TextContext &text);

// The cards in order with their staggered-appear index; the headroom card only when the
// startup volume could be read, the others keep their index without it.
enum class Card { weather, headroom, chart, growth, settings };
struct ShownCard {
  Card card;
  int staggerIndex = 0;
  bool operator==(const ShownCard &) const = default;
};
std::vector<ShownCard> cards(bool volumeReadable);
// The index of `card`, or -1 when it is not shown.
int staggerIndex(const std::vector<ShownCard> &shown, Card card);

// The chart: shown from two daily points on, else a placeholder.
bool showsChart(const std::vector<StorageHistory::Sample> &points);
double chartValue(uint64_t freeBytes);
struct Domain {
  double lower = 0, upper = 0;
  bool operator==(const Domain &) const = default;
};
// lower = max(min × 0.92, 0), upper = max × 1.04; when that leaves no height (a series of equal
// zeros: a full disk) the domain is lower…lower + 1, so the line lies at the bottom.
Domain chartDomain(const std::vector<StorageHistory::Sample> &points);
// About `desired` values at multiples of 1, 2 or 5 times a power of ten, inside the domain,
// lowest first; nothing for an empty or unreadable domain.
std::vector<double> axisTicks(const Domain &domain, int desired = desiredTicks);
// The bytes of a chart value (value × 10⁹, truncated; a negative value counts as 0).
std::string axisLabel(double value, const TextContext &text);
struct DateMark {
  int64_t date = 0;
  std::string label;
  bool operator==(const DateMark &) const = default;
};
// One mark every 7 calendar days from the first point's day to the last point's, each the day
// of the month with the abbreviated month in the locale's order ("Mar 4", "4 mars").
std::vector<DateMark> dateMarks(int64_t first, int64_t last, const std::string &locale);
std::string dateLabel(int64_t date, const std::string &locale);

// The growth card.
struct GrowthRow {
  std::string path;     // as recorded, for Reveal
  std::string name;     // its last component, on one line
  std::string shown;    // the display path on one line
  std::string sizeText; // "+12.6 GB"
  double share = 0;     // bytes ÷ the largest bytes, 0…1
  bool operator==(const GrowthRow &) const = default;
};
std::vector<GrowthRow> growthRows(const std::vector<StorageHistory::Growth> &growth,
                                  const std::string &home, const TextContext &text);
// The bar's width in `available` points: at least 4, and 4 before the screen has appeared.
double growthBarWidth(double share, double available, bool drawn);
// What the card says without rows: before any measurement, and after one.
std::string growthEmptyText(std::optional<int64_t> lastFolderMeasure, const TextContext &text);

} // namespace TrendsScreen
} // namespace baylark
