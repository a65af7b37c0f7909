/*
 * Computes animation progress from closed formulas, with no state between calls. Spring::value
 * gives the oscillator's position, settlingDuration finds how long it takes to settle, and easing
 * stretches value over that time. cubicTiming, which EaseOut uses, solves the curve's x for its
 * parameter and then reads y there.
 */
#include "Kit/Motion.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace baylark {

namespace {

constexpr double staggerStep = 0.04;
constexpr int staggerLastGrowingIndex = 12;

double angularFrequency(const Spring &spring) {
  // The floor keeps a zero or negative response from dividing by zero or turning the frequency
  // negative.
  return 2 * std::numbers::pi / std::max(spring.response, 1e-6);
}

} // namespace

double Spring::value(double seconds) const {
  if (seconds <= 0)
    return 0;
  const double omega = angularFrequency(*this);
  const double zeta = std::max(dampingFraction, 0.0);
  const double t = seconds;
  if (zeta < 1) {
    const double damped = omega * std::sqrt(1 - zeta * zeta);
    const double decay = std::exp(-zeta * omega * t);
    return 1 - decay * (std::cos(damped * t) + zeta * omega / damped * std::sin(damped * t));
  }
  // Critical damping needs its own formula, as the ones on either side divide by a root that is
  // zero here.
  if (zeta == 1)
    return 1 - std::exp(-omega * t) * (1 + omega * t);
  // Overdamped: the sum of two decaying exponentials.
  const double root = omega * std::sqrt(zeta * zeta - 1);
  const double fast = -zeta * omega - root;
  const double slow = -zeta * omega + root;
  return 1 - (fast * std::exp(slow * t) - slow * std::exp(fast * t)) / (fast - slow);
}

double Spring::settlingDuration(double tolerance) const {
  const double omega = angularFrequency(*this);
  const double zeta = std::max(dampingFraction, 0.0);
  if (zeta <= 0)
    return 0; // never settles; an undamped spring has no meaningful duration
  if (zeta < 1) {
    // |1 - x(t)| <= exp(-zeta omega t) / sqrt(1 - zeta^2)
    const double amplitude = 1 / std::sqrt(1 - zeta * zeta);
    // For Motion::standard (0.42 s, 0.9) the amplitude is about 2.29 and omega 14.96, which gives
    // about 0.455 s.
    return std::log(amplitude / tolerance) / (zeta * omega);
  }
  // Critical and overdamped springs approach monotonically: search the crossing.
  double low = 0, high = 1 / omega;
  // Doubling first finds a time inside the tolerance; the bisection then keeps low outside and
  // high inside, so the returned high is within the band.
  while (1 - value(high) > tolerance)
    high *= 2;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (1 - value(mid) > tolerance ? low : high) = mid;
  }
  return high;
}

double Spring::overshoot() const {
  const double zeta = std::max(dampingFraction, 0.0);
  if (zeta >= 1)
    return 0;
  // The height of the first peak past the target: damping 0.68 gives about 0.054, or 5.4 % over.
  return std::exp(-zeta * std::numbers::pi / std::sqrt(1 - zeta * zeta));
}

double Spring::easing(double progress) const {
  if (progress <= 0)
    return 0;
  if (progress >= 1)
    return 1;
  // At the settling time value() can still be 0.005 off, which is why progress 1 returns early
  // above.
  return value(progress * settlingDuration());
}

double cubicTiming(const std::array<double, 4> &controlPoints, double progress) {
  if (progress <= 0)
    return 0;
  if (progress >= 1)
    return 1;
  const auto [x1, y1, x2, y2] = controlPoints;
  const auto bezier = [](double a, double b, double s) {
    const double u = 1 - s;
    return 3 * u * u * s * a + 3 * u * s * s * b + s * s * s;
  };
  // x(s) rises monotonically for control points inside [0, 1]: bisect for the parameter.
  double low = 0, high = 1;
  for (int i = 0; i < 60; ++i) {
    const double mid = (low + high) / 2;
    (bezier(x1, x2, mid) < progress ? low : high) = mid;
  }
  return bezier(y1, y2, (low + high) / 2);
}

double EaseOut::easing(double progress) const { return cubicTiming(controlPoints, progress); }

double Motion::staggerDelay(int index) {
  // Index 5 waits 0.2 s; 12 and 40 both wait 0.48 s.
  return std::clamp(index, 0, staggerLastGrowingIndex) * staggerStep;
}

} // namespace baylark
