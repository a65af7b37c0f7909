/*
 * Builds a chart line's cubic segments in two passes: monotoneTangents picks a slope for every
 * sample, then monotoneCurve turns each neighbouring pair and its slopes into Bézier control
 * points.
 */
#include "Kit/MonotoneCurve.h"

#include <cmath>

namespace baylark {
namespace {

// Tangents that are zero at a local extremum and limited so no segment overshoots.
std::vector<double> monotoneTangents(const std::vector<CurvePoint> &p) {
  const size_t n = p.size();
  // Needs at least two points: with none n - 1 wraps round, with one slope[0] does not exist.
  std::vector<double> slope(n - 1), tangent(n);
  for (size_t i = 0; i + 1 < n; ++i) {
    const double dx = p[i + 1].x - p[i].x;
    // Samples that share an x count as flat instead of dividing by zero.
    slope[i] = dx > 0 ? (p[i + 1].y - p[i].y) / dx : 0;
  }
  tangent[0] = slope[0];
  tangent[n - 1] = slope[n - 2];
  for (size_t i = 1; i + 1 < n; ++i)
    tangent[i] = slope[i - 1] * slope[i] <= 0 ? 0 : (slope[i - 1] + slope[i]) / 2;
  for (size_t i = 0; i + 1 < n; ++i) {
    if (slope[i] == 0) {
      tangent[i] = tangent[i + 1] = 0;
      continue;
    }
    const double a = tangent[i] / slope[i], b = tangent[i + 1] / slope[i];
    const double length = std::hypot(a, b);
    // Slopes of 1 and 10 give a middle tangent of 5.5; on the first segment a = 1, b = 5.5 and
    // length is about 5.6, so both shrink to length 3. Shrinking cannot undo the limit of the
    // segment before.
    if (length > 3) {
      tangent[i] = 3 * a / length * slope[i];
      tangent[i + 1] = 3 * b / length * slope[i];
    }
  }
  return tangent;
}

} // namespace

std::vector<CurveSegment> monotoneCurve(const std::vector<CurvePoint> &points) {
  if (points.size() < 2)
    return {};
  const std::vector<double> tangent = monotoneTangents(points);
  std::vector<CurveSegment> segments;
  segments.reserve(points.size() - 1);
  for (size_t i = 0; i + 1 < points.size(); ++i) {
    const CurvePoint &a = points[i], &b = points[i + 1];
    // A cubic Bézier's end slope is that of the line to its control point, so any step along the
    // tangent keeps it; a third of the width makes x advance evenly.
    const double third = (b.x - a.x) / 3;
    segments.push_back(
        {{a.x + third, a.y + tangent[i] * third}, {b.x - third, b.y - tangent[i + 1] * third}, b});
  }
  return segments;
}

} // namespace baylark
