#pragma once
#include <optional>

#include "ModelTypes.h"

namespace baylark {

// The path of a token flying into the Collector, in the flight layer's own coordinates.
struct FlightPath {
  QPointF from, control, to;
};

// Where a flight lands in window coordinates: 28 points into the bar at its middle, else the
// middle of the layer 50 points above its bottom.
QPointF flightTarget(const std::optional<QRectF> &collectorFrame, const QRectF &layerFrame);
// The arc from the flight's start to its target, both moved into the layer.
FlightPath flightPath(QPointF from, const std::optional<QRectF> &collectorFrame,
                      const QRectF &layerFrame);
// The quadratic Bézier point at progress t.
QPointF flightPosition(const FlightPath &path, double t);
double flightScale(double t);
// Opaque until 0.92, then fading to 0 at 1.
double flightOpacity(double t);
// The progress after `seconds` on the 0.7 s ease-in-out curve (0.35, 0) (0.25, 1).
double flightProgress(double seconds);

inline constexpr double flightSeconds = 0.7;
inline constexpr double flightTokenSize = 30;

} // namespace baylark
