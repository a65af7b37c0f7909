#include "FlightGeometry.h"

#include <algorithm>
#include <cmath>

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
  if (!(seconds > 0))
    return 0;
  const double x = seconds / flightSeconds;
  if (x >= 1)
    return 1;
  // The cubic timing curve through (0, 0), (0.35, 0), (0.25, 1), (1, 1): solve x(s) by bisection.
  const auto curve = [](double s, double p1, double p2) {
    const double u = 1 - s;
    return 3 * u * u * s * p1 + 3 * u * s * s * p2 + s * s * s;
  };
  double low = 0, high = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (curve(mid, 0.35, 0.25) < x ? low : high) = mid;
  }
  return curve((low + high) / 2, 0, 1);
}

} // namespace baylark
