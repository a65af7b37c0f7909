/*
 * Compares the curve geometry of the widget's sparkline with that of the trends chart, point by
 * point and control point by control point, after scaling the widget's unit plot to the chart's
 * rectangle. A second test feeds the chart degenerate scales, sizes and values and expects finite
 * coordinates.
 */
#include <cmath>
#include <gtest/gtest.h>

#include "Kit/ChartGeometry.h"
#include "StorageWidgetFigures.h"

using namespace baylark;

// The widget's sparkline and the trends chart draw one curve: for the same series on the same
// scale, the chart's path is the widget's plot carried into the chart's rectangle.
TEST(SharedCurve, TheWidgetsPlotAndTheChartsPathAgree) {
  // The points are one day apart in seconds and include a dip, a drop to zero and a level stretch,
  // so the curve is tested at turns as well as on flat parts.
  const std::vector<StorageSnapshot::Point> series = {{0, 50},        {86'400, 100}, {172'800, 90},
                                                      {259'200, 100}, {345'600, 0},  {432'000, 0},
                                                      {518'400, 60}};
  const auto plot = widget::sparklinePlot(series);
  ASSERT_TRUE(plot);
  std::vector<CurvePoint> values;
  for (const auto &p : series)
    values.push_back({double(p.date), double(p.free)});
  // The value range is taken from the widget's plot, since the two curves can only agree on the
  // same scale.
  const ChartScale scale{0, 518'400, plot->domain.lower, plot->domain.upper};
  // The unit rectangle compares the plots directly; the second has an offset and unequal sides,
  // which would expose swapped axes. There, (0.5, 0.5) is carried to (12 + 320, 30 + 110), that is
  // (332, 140).
  for (const PlotArea &area : {PlotArea{0, 0, 1, 1}, PlotArea{12, 30, 640, 220}}) {
    SCOPED_TRACE(testing::Message() << area.width << "x" << area.height);
    const auto carried = [&](const CurvePoint &unit) {
      return CurvePoint{area.left + unit.x * area.width, area.top + unit.y * area.height};
    };
    const ChartPath path = chartPath(values, scale, area, 1);
    // The loops below index the plot by the path's sizes, so a mismatch has to stop the test here.
    ASSERT_EQ(path.points.size(), plot->points.size());
    ASSERT_EQ(path.segments.size(), plot->segments.size());
    const double tolerance = 1e-9 * std::max(area.width, area.height);
    const auto expectNear = [&](const CurvePoint &chart, const CurvePoint &unit) {
      EXPECT_NEAR(chart.x, carried(unit).x, tolerance);
      EXPECT_NEAR(chart.y, carried(unit).y, tolerance);
    };
    for (size_t i = 0; i < path.points.size(); ++i)
      expectNear(path.points[i], plot->points[i]);
    for (size_t i = 0; i < path.segments.size(); ++i) {
      expectNear(path.segments[i].control1, plot->segments[i].control1);
      expectNear(path.segments[i].control2, plot->segments[i].control2);
      expectNear(path.segments[i].end, plot->segments[i].end);
    }
  }
}

TEST(SharedCurve, AnEmptyScaleOrSizeNeverDividesByZero) {
  const std::vector<CurvePoint> values = {{5, 0}, {5, 0}, {5, std::nan("")}, {6, 0}};
  // The first scale has no extent in either direction, and the second has its upper value below
  // its lower one.
  for (const ChartScale &scale : {ChartScale{5, 5, 0, 0}, ChartScale{0, 1, 3, 2}}) {
    const ChartPath path = chartPath(values, scale, chartPlotArea(10, 4, 50, 20), 0.5);
    EXPECT_EQ(path.points.size(), 3u) << "the value that is not a number is left out";
    for (const CurveSegment &s : path.segments)
      for (const CurvePoint &p : {s.control1, s.control2, s.end})
        EXPECT_TRUE(std::isfinite(p.x) && std::isfinite(p.y));
  }
  // Here 50 exceeds the width of 10 and 20 exceeds the height of 4, so the area collapses to zero
  // instead of turning negative.
  EXPECT_EQ(chartPlotArea(10, 4, 50, 20), (PlotArea{0, 0, 0, 0}));
  EXPECT_EQ(chartPlotArea(300, 220, 44, 14), (PlotArea{0, 0, 250, 200}));
}
