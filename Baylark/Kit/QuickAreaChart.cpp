/*
 * Paints an area chart: grid lines with value labels to the right of the plot, date labels below
 * it, then a gradient fill with the curve on top. plotArea measures the labels to find the room
 * left for the plot. paint hands that same area and one scale to chartX, chartY and chartPath, so
 * ticks and curve line up.
 */
#include "Kit/QuickAreaChart.h"

#include <QFontMetricsF>
#include <QLinearGradient>
#include <QPainter>
#include <algorithm>
#include <cmath>

namespace baylark {

QPainterPath curvePainterPath(const std::vector<CurvePoint> &points,
                              const std::vector<CurveSegment> &segments) {
  if (points.empty())
    return {};
  // The first point is just the start; each segment then carries its own end point, so the other
  // points are not read here.
  QPainterPath path(QPointF(points.front().x, points.front().y));
  for (const CurveSegment &s : segments)
    path.cubicTo(QPointF(s.control1.x, s.control1.y), QPointF(s.control2.x, s.control2.y),
                 QPointF(s.end.x, s.end.y));
  return path;
}

QuickAreaChart::QuickAreaChart(QQuickItem *parent) : QuickLookItem(parent) {}

PlotArea QuickAreaChart::plotArea() const {
  const QFontMetricsF metrics(font_);
  double labelWidth = 0;
  for (const QString &label : values_.valueLabels)
    labelWidth = std::max(labelWidth, metrics.horizontalAdvance(label));
  // The widest value label sets the room at the side; without date labels no height is set aside
  // below.
  return chartPlotArea(width(), height(), labelWidth,
                       values_.dateLabels.isEmpty() ? 0.0 : metrics.height());
}

void QuickAreaChart::paint(QPainter *painter) {
  const PlotArea area = plotArea();
  const ChartScale chartScale = scale();
  const QFontMetricsF metrics(font_);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setFont(font_);

  // Grid lines and value labels; a tick outside the scale draws nothing.
  const QList<qreal> &valueTicks = values_.valueTicks;
  const QStringList &valueLabels = values_.valueLabels;
  for (qsizetype i = 0; i < valueTicks.size(); ++i) {
    const double y = chartY(valueTicks[i], chartScale, area);
    // The half point of slack keeps a tick on the plot's border from being lost to rounding.
    if (y < area.top - 0.5 || y > area.bottom() + 0.5)
      continue;
    // Moves the line onto whole pixels: at width 1, y 40.3 becomes 40.5 and the stroke covers 40
    // to 41 instead of blurring over two rows.
    const double crisp = std::round(y) + 0.5 * ChartLook::gridWidth;
    painter->setPen(QPen(gridColor_, ChartLook::gridWidth));
    painter->drawLine(QPointF(area.left, crisp), QPointF(area.right(), crisp));
    if (i < valueLabels.size()) {
      const double top =
          std::clamp(y - metrics.height() / 2, 0.0, std::max(0.0, height() - metrics.height()));
      painter->setPen(labelColor_);
      painter->drawText(QRectF(area.right() + chartLabelGap, top, width(), metrics.height()),
                        Qt::AlignLeft | Qt::AlignVCenter, valueLabels[i]);
    }
  }
  // Date labels start at their day and stay inside the plot's width.
  painter->setPen(labelColor_);
  const QList<qreal> &dateTicks = values_.dateTicks;
  const QStringList &dateLabels = values_.dateLabels;
  for (qsizetype i = 0; i < dateTicks.size() && i < dateLabels.size(); ++i) {
    const double textWidth = metrics.horizontalAdvance(dateLabels[i]);
    // With a plot from 0 to 300, a label 50 wide due at 280 moves back to 250. A label wider than
    // the plot starts at its left edge.
    const double x = std::clamp(chartX(dateTicks[i], chartScale, area), area.left,
                                std::max(area.left, area.right() - textWidth));
    painter->drawText(QRectF(x, area.bottom() + chartLabelGap, textWidth + 1, metrics.height()),
                      Qt::AlignLeft | Qt::AlignTop, dateLabels[i]);
  }

  std::vector<CurvePoint> values;
  values.reserve(values_.points.size());
  for (const QPointF &p : values_.points)
    values.push_back({p.x(), p.y()});
  const ChartPath path = chartPath(values, chartScale, area, rise_);
  // One point makes no curve, but the grid and labels are already drawn by now.
  if (path.points.size() < 2)
    return;
  const QPainterPath line = curvePainterPath(path.points, path.segments);
  QPainterPath fill = line;
  // Only the copy is closed down to the baseline, so the stroke below follows the curve and not
  // the sides of the area.
  fill.lineTo(path.points.back().x, path.baseline);
  fill.lineTo(path.points.front().x, path.baseline);
  fill.closeSubpath();
  QColor top = tint_, bottom = tint_;
  top.setAlphaF(ChartLook::areaTopOpacity);
  bottom.setAlphaF(ChartLook::areaBottomOpacity);
  // The gradient spans the plot, not the curve, so a given height has the same tint whatever the
  // values are.
  QLinearGradient gradient(0, area.top, 0, area.bottom());
  gradient.setColorAt(0, top);
  gradient.setColorAt(1, bottom);
  painter->fillPath(fill, gradient);
  painter->strokePath(
      line, QPen(tint_, ChartLook::lineWidth, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
}

} // namespace baylark
