/*
 * Paints the share in use from back to front: the track, the start dot, the arc, the end dot's
 * shadow and the end dot. usageRing() turns the properties and the item's size into geometry, and
 * paint() translates that into QPainter's angle and gradient conventions. Without full colour it
 * stops after a plain arc in the primary colour.
 */
#include "UsageRing.h"

#include <QConicalGradient>
#include <QPainter>
#include <QRadialGradient>

#include "StorageWidgetFigures.h"
#include "StorageWidgetModel.h"

namespace baylark::widget {

UsageRing::UsageRing(QQuickItem *parent) : QuickLookItem(parent) {}

void UsageRing::paint(QPainter *painter) {
  const RingGeometry ring = usageRing(fraction_, lineWidth_, width(), height());
  if (ring.radius <= 0)
    return;
  painter->setRenderHint(QPainter::Antialiasing);
  const QPointF center(ring.centerX, ring.centerY);
  const QRectF circle(center.x() - ring.radius, center.y() - ring.radius, 2 * ring.radius,
                      2 * ring.radius);
  const auto stroke = [&](const QBrush &brush, Qt::PenCapStyle cap) {
    QPen pen(brush, lineWidth_, Qt::SolidLine, cap, Qt::MiterJoin);
    pen.setMiterLimit(10);
    return pen;
  };
  QColor faint = primary_;
  faint.setAlphaF(0.15f);
  painter->setPen(stroke(
      fullColor_ ? StorageWidgetModel::color(WidgetPalette::track(dark_)) : faint, Qt::FlatCap));
  painter->drawEllipse(circle);

  // QPainter's angles run counter-clockwise in sixteenths of a degree; the ring runs clockwise
  // from the top.
  const int start = 90 * 16;
  // Negative means clockwise: a shown share of 0.25 gives −1440, a quarter turn from the top to
  // the right.
  const int span = -static_cast<int>(std::lround(ring.shown * 360 * 16));
  if (!fullColor_) {
    painter->setPen(stroke(primary_, Qt::RoundCap));
    painter->drawArc(circle, start, span);
    return;
  }
  const auto dot = [&](QPointF at, const QColor &color) {
    painter->setPen(Qt::NoPen);
    painter->setBrush(color);
    painter->drawEllipse(at, lineWidth_ / 2, lineWidth_ / 2);
  };
  // Drawn before the arc, so the arc covers half of it and the other half rounds off the flat
  // start.
  dot({center.x(), center.y() - ring.radius}, StorageWidgetModel::color(WidgetPalette::blue));
  painter->setBrush(Qt::NoBrush);

  // The conical gradient also runs counter-clockwise from its angle: the clockwise share t of
  // the arc sits at position 1 − t × shown.
  QConicalGradient colors(center, 90);
  const auto &stops = WidgetPalette::ringColors;
  // With four colours and 0.6 shown, the stops land at 1, 0.8, 0.6 and 0.4.
  for (size_t i = 0; i < stops.size(); ++i) {
    const double along = double(i) / double(stops.size() - 1);
    colors.setColorAt(1 - along * ring.shown, StorageWidgetModel::color(stops[i]));
  }
  // Holds the last colour over the part not drawn; at a full turn the last stop already sits at 0.
  if (ring.shown < 1)
    colors.setColorAt(0, StorageWidgetModel::color(stops.back()));
  painter->setPen(stroke(colors, Qt::FlatCap));
  painter->drawArc(circle, start, span);

  const QPointF end(ring.endDotX, ring.endDotY);
  // For a line width of 11 the reach is 7.5: full strength out to 5.5, the dot's own edge, then a
  // fade over the last 2. The dot painted next leaves only that rim visible.
  if (ring.endShadowOpacity > 0) {
    const double reach = lineWidth_ / 2 + 2;
    QRadialGradient shadow(end, reach);
    shadow.setColorAt(lineWidth_ / 2 / reach, QColor::fromRgbF(0, 0, 0, ring.endShadowOpacity));
    shadow.setColorAt(1, Qt::transparent);
    painter->setPen(Qt::NoPen);
    painter->setBrush(shadow);
    painter->drawEllipse(end, reach, reach);
  }
  dot(end, StorageWidgetModel::color(WidgetPalette::orange));
}

} // namespace baylark::widget
