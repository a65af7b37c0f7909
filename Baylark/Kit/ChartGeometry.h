#pragma once
#include <vector>

#include "Kit/MonotoneCurve.h"

namespace baylark {

// The kit's chart: an area under a monotone line over a fixed value scale, with a hairline grid
// and axis labels; no interaction. This is its geometry in item coordinates (y down).

struct ChartScale {
  double xLower = 0, xUpper = 1; // usually seconds since 1970
  double yLower = 0, yUpper = 1;
  bool operator==(const ChartScale &) const = default;
};

struct PlotArea {
  double left = 0, top = 0, width = 0, height = 0;
  double bottom() const { return top + height; }
  double right() const { return left + width; }
  bool operator==(const PlotArea &) const = default;
};

// The plot inside an item of `width` × `height` that keeps room for the value labels on its
// trailing edge and the date labels below; never negative.
PlotArea chartPlotArea(double width, double height, double valueLabelWidth, double dateLabelHeight);
inline constexpr double chartLabelGap = 6;

// Where a value lands: an empty or unreadable scale is widened to one unit from its lower end,
// so nothing divides by zero.
double chartX(double x, const ChartScale &scale, const PlotArea &area);
double chartY(double y, const ChartScale &scale, const PlotArea &area);

struct ChartPath {
  std::vector<CurvePoint> points; // in item coordinates, x ascending
  std::vector<CurveSegment> segments;
  double baseline = 0; // the y of the scale's lower end, where the area closes
};
// The line through `values` (x ascending; a value that is not finite is left out), each y
// risen from the scale's lower end by `rise`: 0 rests every mark on the floor, 1 shows the
// values. Every coordinate is finite; no segments below two points.
ChartPath chartPath(const std::vector<CurvePoint> &values, const ChartScale &scale,
                    const PlotArea &area, double rise);

// The chart's fixed look.
struct ChartLook {
  static constexpr double lineWidth = 2.2;
  static constexpr double areaTopOpacity = 0.35;
  static constexpr double areaBottomOpacity = 0.02;
  static constexpr double gridWidth = 1;
};

} // namespace baylark
