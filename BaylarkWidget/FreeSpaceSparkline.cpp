/*
 * Turns flat lists of fractional coordinates into a painted chart. The paint method first checks
 * that the two lists agree in length, then scales them into an inset plot rectangle and builds one
 * curve, which serves both as the stroked line and as the upper edge of the filled area. Colours
 * are chosen last, and the area, the line and the mark are painted in that order so that each lies
 * over the one before.
 */
#include "FreeSpaceSparkline.h"

#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <cmath>

#include "Kit/QuickAreaChart.h"
#include "StorageWidgetFigures.h"
#include "StorageWidgetModel.h"

namespace baylark::widget {
namespace {

// A point mark of symbol size 22 (an area in square points).
const double markRadius = std::sqrt(22 / 3.14159265358979);

} // namespace

FreeSpaceSparkline::FreeSpaceSparkline(QQuickItem *parent) : QuickLookItem(parent) {}

void FreeSpaceSparkline::paint(QPainter *painter) {
  // Each gap between neighbouring points takes three x, y pairs, six numbers: 30 points are 60
  // numbers and need 29 * 6 = 174 here.
  if (points_.size() < 4 || segments_.size() != (points_.size() / 2 - 1) * 6)
    return;
  // Inset so the newest sample's mark is not cut at the edges.
  const QRectF plot =
      QRectF(0, 0, width(), height()).adjusted(markRadius, markRadius, -markRadius, 0);
  const auto at = [&](double x, double y) {
    return QPointF(plot.left() + x * plot.width(), plot.top() + y * plot.height());
  };
  const auto point = [&](qsizetype i, const QVariantList &list) {
    const QPointF p = at(list[i].toDouble(), list[i + 1].toDouble());
    return CurvePoint{p.x(), p.y()};
  };
  std::vector<CurvePoint> points;
  for (qsizetype i = 0; i + 1 < points_.size(); i += 2)
    points.push_back(point(i, points_));
  std::vector<CurveSegment> segments;
  for (qsizetype i = 0; i + 5 < segments_.size(); i += 6)
    segments.push_back({point(i, segments_), point(i + 2, segments_), point(i + 4, segments_)});
  const QPainterPath line = curvePainterPath(points, segments);
  // A y of 1 is the plot's bottom, so this is the baseline below the first point, not the point
  // itself.
  const QPointF first = at(points_[0].toDouble(), 1);
  const QPointF newest =
      at(points_[points_.size() - 2].toDouble(), points_[points_.size() - 1].toDouble());
  QPainterPath area = line;
  area.lineTo(newest.x(), plot.bottom());
  area.lineTo(first);
  area.closeSubpath();

  painter->setRenderHint(QPainter::Antialiasing);
  const QColor blue = StorageWidgetModel::color(WidgetPalette::blue);
  const QColor violet = StorageWidgetModel::color(WidgetPalette::violet);
  QLinearGradient fill(0, plot.top(), 0, plot.bottom());
  QLinearGradient stroke(plot.left(), 0, plot.right(), 0);
  if (fullColor_) {
    fill.setColorAt(0, StorageWidgetModel::color(WidgetPalette::blue, 0.3));
    fill.setColorAt(1, StorageWidgetModel::color(WidgetPalette::violet, 0.02));
    stroke.setColorAt(0, blue);
    stroke.setColorAt(1, violet);
  } else {
    // Only the alpha differs between the two stops, so the fill fades out without changing hue.
    QColor top = primary_, bottom = primary_;
    top.setAlphaF(0.2f);
    bottom.setAlphaF(0);
    fill.setColorAt(0, top);
    fill.setColorAt(1, bottom);
    stroke.setColorAt(0, primary_);
    stroke.setColorAt(1, primary_);
  }
  painter->fillPath(area, fill);
  QPen pen(QBrush(stroke), 1.75, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
  pen.setMiterLimit(10);
  painter->strokePath(line, pen);
  // strokePath used its own pen; the painter's pen is cleared so that the mark gets no outline.
  painter->setPen(Qt::NoPen);
  painter->setBrush(fullColor_ ? violet : primary_);
  painter->drawEllipse(newest, markRadius, markRadius);
}

} // namespace baylark::widget
