/*
 * Checks the kit's springs, its fade and its stagger delays as plain functions of time, without
 * running an animation. A spring gives its position at a time in seconds, its settling duration
 * and its overshoot; its easing is the same curve over progress from 0 to 1. The tests hold these
 * against one another and against numbers written out here.
 */
#include <gtest/gtest.h>

#include "Kit/Motion.h"

using namespace baylark;

namespace {

struct SpringCase {
  const char *name;
  Spring spring;
  double response, damping;
};

// The numbers are repeated so that a changed constant is noticed. The order matters: the overshoot
// test matches its expected values to these rows by index.
const SpringCase springs[] = {
    {"press", Motion::press, 0.26, 0.82},
    {"standard", Motion::standard, 0.42, 0.9},
    {"lively", Motion::lively, 0.38, 0.68},
};

// The highest point of the motion, also after it settled within the band.
double peak(const Spring &spring) {
  double best = 0;
  // The standard spring overshoots by 0.15 %, inside the half percent band, so its peak can come
  // after the settling time. With durations under 0.6 s the samples lie less than 0.1 ms apart.
  const double end = 3 * spring.settlingDuration();
  for (int i = 0; i <= 20000; ++i)
    best = std::max(best, spring.value(end * i / 20000.0));
  return best;
}

} // namespace

TEST(Motion, ConstantsCarryTheirResponseAndDamping) {
  for (const auto &c : springs) {
    SCOPED_TRACE(c.name);
    EXPECT_DOUBLE_EQ(c.spring.response, c.response);
    EXPECT_DOUBLE_EQ(c.spring.dampingFraction, c.damping);
    EXPECT_DOUBLE_EQ(c.spring.blendDuration, 0);
  }
  EXPECT_DOUBLE_EQ(Motion::quickFade.duration, 0.18);
}

TEST(Motion, EverySpringEndsWithinHalfAPercentOfItsTarget) {
  for (const auto &c : springs) {
    SCOPED_TRACE(c.name);
    const double end = c.spring.settlingDuration();
    EXPECT_GT(end, 0.2);
    EXPECT_LT(end, 0.6);
    // At the end and at every later moment the motion stays in the band.
    for (double t = end; t < end + 1; t += 0.001)
      ASSERT_NEAR(c.spring.value(t), 1, 0.005) << "at " << t;
    // At its settling time a spring may still be 0.005 off, so the easing has to give exactly 1 at
    // the end for an animation to land on its target.
    EXPECT_EQ(c.spring.easing(0), 0);
    EXPECT_EQ(c.spring.easing(1), 1);
  }
}

TEST(Motion, EverySpringOvershootsAsItsDampingSays) {
  // exp(-zeta pi / sqrt(1 - zeta^2)): about 1.1 %, 0.15 % and 5.4 %.
  const double expected[] = {0.0111, 0.00152, 0.0543};
  for (size_t i = 0; i < std::size(springs); ++i) {
    SCOPED_TRACE(springs[i].name);
    EXPECT_NEAR(springs[i].spring.overshoot(), expected[i], expected[i] * 0.02);
    // Holds the reported overshoot against the highest sampled position.
    EXPECT_NEAR(peak(springs[i].spring) - 1, springs[i].spring.overshoot(), 1e-5);
  }
}

TEST(Motion, TheEasingCurveIsTheSpringOverItsDuration) {
  const Spring &spring = Motion::lively;
  const double end = spring.settlingDuration();
  for (double p : {0.1, 0.25, 0.5, 0.9})
    EXPECT_DOUBLE_EQ(spring.easing(p), spring.value(p * end));
  EXPECT_GT(spring.easing(0.5), 1) << "the lively spring swings past its target";
}

TEST(Motion, CriticalAndOverdampedSpringsNeverOvershoot) {
  // The oscillating formula divides by sqrt(1 - zeta^2), which is zero at 1 and not real above it,
  // so both cases are tried.
  for (const double damping : {1.0, 1.5}) {
    const Spring spring{0.4, damping, 0};
    EXPECT_EQ(spring.overshoot(), 0);
    EXPECT_LE(peak(spring), 1);
    EXPECT_NEAR(spring.value(spring.settlingDuration()), 1, 0.005 + 1e-9);
  }
}

TEST(Motion, QuickFadeEasesOut) {
  const EaseOut &fade = Motion::quickFade;
  EXPECT_EQ(fade.easing(0), 0);
  EXPECT_EQ(fade.easing(1), 1);
  EXPECT_GT(fade.easing(0.5), 0.5);
  double last = 0;
  for (double p = 0.05; p < 1; p += 0.05) {
    EXPECT_GT(fade.easing(p), last);
    last = fade.easing(p);
  }
}

TEST(Motion, StaggerDelaysGrowFortyMillisecondsPerItemUpToTheThirteenth) {
  // The delay is 0.04 s times the index, held between 0 and 12: 5 gives 0.2, 13 and 40 stay at
  // 0.48, and -3 gives 0.
  const struct {
    int index;
    double delay;
  } cases[] = {{0, 0},     {1, 0.04},  {5, 0.2},   {11, 0.44},
               {12, 0.48}, {13, 0.48}, {40, 0.48}, {-3, 0}};
  for (const auto &c : cases)
    EXPECT_NEAR(Motion::staggerDelay(c.index), c.delay, 1e-12) << c.index;
}
