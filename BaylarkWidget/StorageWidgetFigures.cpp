/*
 * Works out the figures, texts, colours and layout choices the widget shows, without drawing
 * anything. The functions keep no state, so they can be called in any order. The ring comes out in
 * the units of the given width and height, the chart as fractions of its plot with y growing
 * downwards. The chart's steps build on each other: the domain refuses histories too short to plot
 * and guarantees a scale above zero, which the point coordinates then divide by.
 */
#include "StorageWidgetFigures.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "Kit/Palette.h"

namespace baylark::widget {

namespace WidgetPalette {
namespace {
constexpr Rgb brand(baylark::Rgb hue) { return {hue.r, hue.g, hue.b}; }
} // namespace
constexpr Rgb blue = brand(Palette::blue);
constexpr Rgb violet = brand(Palette::violet);
constexpr Rgb pink = brand(Palette::pink);
constexpr Rgb orange = brand(Palette::orange);
constexpr std::array<Rgb, 4> ringColors{blue, violet, pink, orange};
Rgb green(bool dark) { return dark ? Rgb{0.36, 0.84, 0.56} : Rgb{0.07, 0.5, 0.29}; }
Rgb amber(bool dark) { return dark ? Rgb{1.0, 0.74, 0.32} : Rgb{0.6, 0.36, 0.0}; }
Rgb neutral(bool dark) { return dark ? Rgb{0.63, 0.63, 0.67} : Rgb{0.43, 0.43, 0.45}; }
Rgb track(bool dark) { return dark ? Rgb{0.24, 0.24, 0.26} : Rgb{0.898, 0.906, 0.922}; }
} // namespace WidgetPalette

Layout layoutFor(Family family, bool hasSnapshot) {
  if (!hasSnapshot)
    return family == Family::medium ? Layout::emptyWide : Layout::emptyNarrow;
  return family == Family::medium ? Layout::medium : Layout::small;
}

double usedFraction(const StorageSnapshot &snapshot) {
  if (snapshot.total == 0)
    return 0;
  // Both values are unsigned, so a free figure above the total would wrap to a huge used size; it
  // counts as nothing used.
  const uint64_t used = snapshot.free >= snapshot.total ? 0 : snapshot.total - snapshot.free;
  return static_cast<double>(used) / static_cast<double>(snapshot.total);
}

std::string percentText(double fraction) {
  // NaN would pass through clamp, and converting it to int is undefined, so non-finite input
  // becomes 0 first. Halves round up: 0.125 gives 12.5 and then "13%".
  const double percent = std::isfinite(fraction) ? std::clamp(fraction, 0.0, 1.0) * 100 : 0;
  return std::to_string(static_cast<int>(std::floor(percent + 0.5))) + "%";
}

RingGeometry usageRing(double fraction, double lineWidth, double width, double height) {
  RingGeometry ring;
  ring.side = std::max(0.0, std::min(width, height));
  // The radius runs along the middle of the stroke, so its outer edge just touches the square:
  // side 100 with line width 12 gives 44. A line wider than the side gives 0 rather than a
  // negative radius.
  ring.radius = std::max(0.0, (ring.side - lineWidth) / 2);
  // NaN compares false, so it draws the sliver too.
  ring.shown = fraction >= 0.005 ? std::min(fraction, 1.0) : 0.005;
  // The arc starts at -90 degrees, the top, and runs clockwise because y grows downwards. A
  // fraction of 0.25 ends at 0 degrees, with the end dot at the right.
  ring.endAngle = 360 * ring.shown - 90;
  ring.endShadowOpacity = ring.shown > 0.9 ? 0.18 : 0;
  ring.centerX = width / 2;
  ring.centerY = height / 2;
  const double theta = ring.endAngle * std::numbers::pi / 180;
  ring.endDotX = ring.centerX + ring.radius * std::cos(theta);
  ring.endDotY = ring.centerY + ring.radius * std::sin(theta);
  return ring;
}

std::optional<YDomain> sparklineDomain(const std::vector<StorageSnapshot::Point> &history) {
  // Two samples are the least that make a line; this also keeps the even spread in sparklinePlot
  // from dividing by zero.
  if (history.size() < 2)
    return std::nullopt;
  const auto [low, high] = std::minmax_element(
      history.begin(), history.end(), [](const auto &a, const auto &b) { return a.free < b.free; });
  const double lo = static_cast<double>(low->free);
  const double hi = static_cast<double>(high->free);
  // Padding is 18% of the range but at least 1% of the highest value, so a nearly flat history
  // still gets some height. Values from 100 to 200 give a pad of 18 and a domain of 82 to 210.8.
  const double pad = std::max((hi - lo) * 0.18, hi * 0.01);
  YDomain domain{std::max(lo - pad, 0.0), hi + 0.6 * pad};
  // Equal values (all zero included) would give an empty scale and NaN coordinates.
  if (domain.upper <= domain.lower)
    domain.upper = domain.lower + 1;
  return domain;
}

std::optional<SparklinePlot> sparklinePlot(std::vector<StorageSnapshot::Point> history) {
  const std::optional<YDomain> domain = sparklineDomain(history);
  if (!domain)
    return std::nullopt;
  // Must come before the span is taken, since front and back are read as the earliest and latest
  // samples. Samples of equal date keep their given order.
  std::stable_sort(history.begin(), history.end(),
                   [](const auto &a, const auto &b) { return a.date < b.date; });
  SparklinePlot plot;
  plot.domain = *domain;
  const double first = static_cast<double>(history.front().date);
  const double span = static_cast<double>(history.back().date) - first;
  const double last = static_cast<double>(history.size() - 1);
  for (size_t i = 0; i < history.size(); ++i) {
    // Samples all at one instant are spread evenly rather than stacked on one x.
    const double x =
        span > 0 ? (static_cast<double>(history[i].date) - first) / span : double(i) / last;
    // Measured down from the upper bound, so more free space lies higher: 200 in a domain of 82 to
    // 210.8 gives 10.8 / 128.8, about 0.08.
    const double y =
        (domain->upper - static_cast<double>(history[i].free)) / (domain->upper - domain->lower);
    plot.points.push_back({x, y});
  }
  plot.segments = monotoneCurve(plot.points);
  return plot;
}

TrendText trendLabel(std::optional<int64_t> daysUntilFull) {
  if (!daysUntilFull)
    return {"Stable", "checkmark.circle.fill", false};
  // The warning flag includes the limit itself: exactly `trendWarningDays` left already warns.
  return {"Full in ~" + std::to_string(*daysUntilFull) + " days", "hourglass",
          *daysUntilFull <= trendWarningDays};
}

bool showsReclaimable(const StorageSnapshot &snapshot) {
  return snapshot.reclaimable && *snapshot.reclaimable > 0;
}

bool showsTopGrower(const StorageSnapshot &snapshot) {
  return snapshot.topGrower && snapshot.topGrower->bytes > 0;
}

std::string growerWeekText(const std::string &bytesText) { return "+" + bytesText + " this week"; }

std::string growerShortText(const std::string &bytesText) { return "+" + bytesText; }

bool growerFullFormFits(double fullWidth, double availableWidth) {
  return fullWidth <= availableWidth;
}

} // namespace baylark::widget
