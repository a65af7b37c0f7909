/*
 * Hands the motion constants to QML as easing curves and whole milliseconds. The springs become
 * custom curves that call the spring's own easing, and the fade becomes a Bézier curve. A curve
 * belongs with the duration of the same name, since a spring's duration is its settling time.
 */
#include "Kit/QuickMotion.h"

#include <QPointF>
#include <cmath>

#include "Kit/Motion.h"

namespace baylark {

namespace {

// QEasingCurve takes a plain function: one per constant.
qreal pressCurve(qreal progress) { return Motion::press.easing(progress); }
qreal standardCurve(qreal progress) { return Motion::standard.easing(progress); }
qreal livelyCurve(qreal progress) { return Motion::lively.easing(progress); }

QEasingCurve custom(QEasingCurve::EasingFunction function) {
  QEasingCurve curve;
  curve.setCustomType(function);
  return curve;
}

// Rounds instead of cutting, so a product that lands just under a whole number, such as 349.9996,
// gives 350 and not 349.
int milliseconds(double seconds) { return static_cast<int>(std::lround(seconds * 1000)); }

} // namespace

QEasingCurve QuickMotion::press() { return custom(pressCurve); }
QEasingCurve QuickMotion::standard() { return custom(standardCurve); }
QEasingCurve QuickMotion::lively() { return custom(livelyCurve); }

QEasingCurve QuickMotion::quickFade() {
  const auto [x1, y1, x2, y2] = Motion::quickFade.controlPoints;
  QEasingCurve curve(QEasingCurve::BezierSpline);
  // One segment makes the whole curve: it starts at (0, 0) implicitly and must end at (1, 1) for
  // the easing to be complete.
  curve.addCubicBezierSegment(QPointF(x1, y1), QPointF(x2, y2), QPointF(1, 1));
  return curve;
}

int QuickMotion::pressDuration() { return milliseconds(Motion::press.settlingDuration()); }
int QuickMotion::standardDuration() { return milliseconds(Motion::standard.settlingDuration()); }
int QuickMotion::livelyDuration() { return milliseconds(Motion::lively.settlingDuration()); }
int QuickMotion::quickFadeDuration() { return milliseconds(Motion::quickFade.duration); }

int QuickMotion::staggerDelay(int index) const { return milliseconds(Motion::staggerDelay(index)); }

} // namespace baylark
