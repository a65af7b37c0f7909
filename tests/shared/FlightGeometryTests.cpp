/*
 * Checks the path, size, opacity and timing of a token flying to the bar; flightProgress turns
 * seconds into a fraction from 0 to 1, the range in which the other functions are tested.
 */
#include <gtest/gtest.h>

#include "FlightGeometry.h"

using namespace baylark;

TEST(FlightGeometry, TheArcBulgesAboveTheHigherEndAndShrinksTheToken) {
  // A bar starting at x = 400 with its middle at y = 700; the layer at the window origin.
  const QRectF bar(400, 680, 300, 40);
  const QRectF layer(0, 0, 1000, 800);
  const FlightPath path = flightPath({100, 500}, bar, layer);
  // The target is 28 right of the bar's left edge; the control point is midway in x and 120 above
  // the higher end, 500 - 120 = 380.
  EXPECT_EQ(path.to, QPointF(428, 700));
  EXPECT_EQ(path.control, QPointF(264, 380));
  // A quarter of each end plus half the control point: y = 125 + 190 + 175 = 490.
  EXPECT_EQ(flightPosition(path, 0.5), QPointF(264, 490));
  EXPECT_DOUBLE_EQ(flightScale(0.5), 0.825);
  EXPECT_DOUBLE_EQ(flightOpacity(0.5), 1);
  EXPECT_EQ(flightPosition(path, 0), QPointF(100, 500));
  EXPECT_EQ(flightPosition(path, 1), QPointF(428, 700));
}

TEST(FlightGeometry, OpacityFadesOverTheLastEightPercent) {
  const std::vector<std::pair<double, double>> cases = {
      {0, 1}, {0.91, 1}, {0.92, 1}, {0.96, 0.5}, {1, 0}};
  for (const auto &[t, opacity] : cases)
    EXPECT_NEAR(flightOpacity(t), opacity, 1e-9) << t;
  EXPECT_DOUBLE_EQ(flightScale(1), 0.65);
}

TEST(FlightGeometry, WithoutABarTheTokenLandsAboveTheMiddleOfTheBottom) {
  const QRectF layer(20, 10, 1000, 800);
  // 20 + 500 across, and 50 above the layer's bottom edge at 810.
  EXPECT_EQ(flightTarget(std::nullopt, layer), QPointF(520, 760));
  const FlightPath path = flightPath({120, 110}, std::nullopt, layer);
  EXPECT_EQ(path.from, QPointF(100, 100)); // in the layer's own coordinates
  EXPECT_EQ(path.to, QPointF(500, 750));
  EXPECT_EQ(path.control, QPointF(300, -20));
}

TEST(FlightGeometry, ProgressFollowsTheEaseInOutCurveForSevenTenths) {
  EXPECT_DOUBLE_EQ(flightProgress(-1), 0);
  EXPECT_DOUBLE_EQ(flightProgress(0), 0);
  EXPECT_DOUBLE_EQ(flightProgress(0.7), 1);
  EXPECT_DOUBLE_EQ(flightProgress(5), 1);
  // At the curve's parameter 0.5, time is 0.35 of the way (0.245 s) and progress is 0.5.
  EXPECT_NEAR(flightProgress(0.245), 0.5, 1e-6);
  double last = 0;
  // Steps of 0.01 s cover the whole 0.7 s; the token must never move back.
  for (int i = 1; i <= 70; ++i) {
    const double t = flightProgress(i / 100.0);
    EXPECT_GE(t, last);
    last = t;
  }
}
