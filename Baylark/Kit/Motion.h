#pragma once
#include <array>

namespace baylark {

// A spring animation as a damped harmonic oscillator that starts at rest at 0 and settles at 1.
// `response` is the period of the undamped oscillation in seconds; `dampingFraction` is the
// damping ratio (below 1 overshoots, 1 is critical).
struct Spring {
  double response = 0.5;
  double dampingFraction = 0.825;
  double blendDuration = 0;

  // Displacement at `seconds` after the start (1 is the target).
  double value(double seconds) const;
  // The time after which the motion stays within `tolerance` of the target: the oscillator's
  // envelope bound, so no later swing leaves the band either.
  double settlingDuration(double tolerance = 0.005) const;
  // The largest value the motion reaches above 1 (0 without overshoot).
  double overshoot() const;
  // The motion as an easing curve over [0, 1] of settlingDuration(): exactly 0 at 0 and 1 at 1,
  // so an animation driven by it ends on its target.
  double easing(double progress) const;
};

// A cubic timing curve through (0, 0), (x1, y1), (x2, y2) and (1, 1), as {x1, y1, x2, y2}, at
// `progress` (0…1) of the time.
double cubicTiming(const std::array<double, 4> &controlPoints, double progress);

// An ease-out curve: the cubic Bézier (0, 0) (x1, y1) (x2, y2) (1, 1).
struct EaseOut {
  double duration = 0.18;
  std::array<double, 4> controlPoints{0, 0, 0.58, 1};
  double easing(double progress) const;
};

// The four animation constants every view and the model share.
struct Motion {
  static constexpr Spring press{0.26, 0.82, 0};
  static constexpr Spring standard{0.42, 0.9, 0};
  static constexpr Spring lively{0.38, 0.68, 0};
  static constexpr EaseOut quickFade{0.18, {0, 0, 0.58, 1}};

  // The delay of the staggered appearance of the item at `index`: 40 ms per item, no more
  // growth from the 13th item on (0.48 s); negative indices count as 0.
  static double staggerDelay(int index);
};

} // namespace baylark
