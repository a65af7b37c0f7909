/*
 * Computes how a token flies into the Collector: elapsed seconds become progress, and progress
 * becomes a position, a scale and an opacity. The functions keep no state, so a frame can be drawn
 * from the path and the time alone.
 */
#include "FlightGeometry.h"

#include <algorithm>
#include <cmath>

#include "Kit/Motion.h"

namespace baylark {

QPointF flightTarget(const std::optional<QRectF> &collectorFrame, const QRectF &layerFrame) {
  if (collectorFrame)
    return {collectorFrame->left() + 28, collectorFrame->center().y()};
  return {layerFrame.x() + layerFrame.width() / 2, layerFrame.y() + layerFrame.height() - 50};
}

FlightPath flightPath(QPointF from, const std::optional<QRectF> &collectorFrame,
                      const QRectF &layerFrame) {
  const QPointF origin = layerFrame.topLeft();
  const QPointF start = from - origin;
  const QPointF end = flightTarget(collectorFrame, layerFrame) - origin;
  // y grows downward, so the control point lies 120 above the higher end. From (0, 400) to (200,
  // 600) it is (100, 280), and the curve passes (100, 390) halfway.
  const QPointF control((start.x() + end.x()) / 2, std::min(start.y(), end.y()) - 120);
  return {start, control, end};
}

QPointF flightPosition(const FlightPath &path, double t) {
  const double u = 1 - t;
  return path.from * (u * u) + path.control * (2 * t * u) + path.to * (t * t);
}

double flightScale(double t) { return 1 - 0.35 * t; }

double flightOpacity(double t) { return t < 0.92 ? 1.0 : std::max(0.0, (1 - t) / 0.08); }

double flightProgress(double seconds) {
  // Written as a negation so that NaN also gives 0.
  if (!(seconds > 0))
    return 0;
  return cubicTiming({0.35, 0, 0.25, 1}, seconds / flightSeconds);
}

} // namespace baylark
