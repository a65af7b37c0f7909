/*
 * Maps chart values into a plot area whose y axis runs downwards, and builds the curve from them.
 * Inputs that are not finite are replaced or skipped throughout. `chartPath` places its points
 * with `chartX` and `chartY`, so labels placed by the same two functions line up with the curve.
 */
#include "Kit/ChartGeometry.h"

#include <algorithm>
#include <cmath>

namespace baylark {
namespace {

// lower…upper as a span that can be divided by.
double span(double lower, double upper) {
  // An empty, reversed or non-finite range counts as 1, which keeps the divisions below from
  // failing when all values are equal.
  const double s = upper - lower;
  return std::isfinite(s) && s > 0 ? s : 1;
}

double finiteOr(double value, double fallback) { return std::isfinite(value) ? value : fallback; }

} // namespace

PlotArea chartPlotArea(double width, double height, double valueLabelWidth,
                       double dateLabelHeight) {
  // The gap is reserved even when a label has no size.
  const double trailing = std::max(0.0, finiteOr(valueLabelWidth, 0)) + chartLabelGap;
  const double below = std::max(0.0, finiteOr(dateLabelHeight, 0)) + chartLabelGap;
  // In a frame smaller than its labels the area shrinks to 0 rather than turning negative.
  return {0, 0, std::max(0.0, finiteOr(width, 0) - trailing),
          std::max(0.0, finiteOr(height, 0) - below)};
}

double chartX(double x, const ChartScale &scale, const PlotArea &area) {
  // Nothing is clamped to the area: a value outside the scale lands outside it.
  const double lower = finiteOr(scale.xLower, 0);
  return finiteOr(area.left + (x - lower) / span(lower, scale.xUpper) * area.width, area.left);
}

double chartY(double y, const ChartScale &scale, const PlotArea &area) {
  const double lower = finiteOr(scale.yLower, 0);
  // Subtracted from the bottom so that larger values stand higher: 25 on a scale of 0 to 100 in a
  // height of 200 lies 50 above the bottom.
  return finiteOr(area.bottom() - (y - lower) / span(lower, scale.yUpper) * area.height,
                  area.bottom());
}

ChartPath chartPath(const std::vector<CurvePoint> &values, const ChartScale &scale,
                    const PlotArea &area, double rise) {
  ChartPath path;
  const double lower = finiteOr(scale.yLower, 0);
  // A rise of 0 lays the curve flat on the baseline and 1 shows it in full; a value that is not
  // finite counts as 1.
  const double risen = std::clamp(finiteOr(rise, 1), 0.0, 1.0);
  path.baseline = chartY(lower, scale, area);
  for (const CurvePoint &v : values) {
    // A skipped point leaves no gap: the curve joins its neighbours.
    if (!std::isfinite(v.x) || !std::isfinite(v.y))
      continue;
    // The rise scales the distance from the lower bound, not the value itself: with a lower bound
    // of 10 and a rise of 0.5, 30 is drawn at 20.
    path.points.push_back(
        {chartX(v.x, scale, area), chartY(lower + (v.y - lower) * risen, scale, area)});
  }
  path.segments = monotoneCurve(path.points);
  return path;
}

} // namespace baylark
