#pragma once
#include <vector>

namespace baylark {

// The curve every free-space chart draws (the widget's sparkline and the trends chart), so the
// two never disagree on what happened between two samples.

struct CurvePoint {
  double x = 0, y = 0;
  bool operator==(const CurvePoint &) const = default;
};

// One cubic piece: from the previous piece's end (or the first point) through two control
// points to `end`.
struct CurveSegment {
  CurvePoint control1, control2, end;
  bool operator==(const CurveSegment &) const = default;
};

// The monotone cubic (Fritsch-Carlson) through `points`, given with x ascending: segment i runs
// from points[i] to points[i + 1] and never leaves the range of those two samples, so it never
// overshoots a peak or dips below a floor. The curve does not depend on the units: drawing it
// after an affine change of x and y gives the same picture. Empty below two points.
std::vector<CurveSegment> monotoneCurve(const std::vector<CurvePoint> &points);

} // namespace baylark
