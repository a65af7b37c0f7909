/*
 * Pins the look that iconBadge() computes from a base colour and a side length. One test holds the
 * colour and varies the side to check the sizes; the other checks the colours at one side.
 */
#include <gtest/gtest.h>

#include "Kit/IconBadge.h"

using namespace baylark;

TEST(IconBadge, GeometryScalesWithTheSideAndTheEdgeNeverThinsBelowHalfAPoint) {
  // Apart from the edge, each size is a fixed share of the side: at 26 the radius is 26 * 0.27 =
  // 7.02 and the inset 26 * 0.04 = 1.04. The edge is a fortieth, so 0.65 at 26, but at 10 it would
  // be 0.25 and is held at 0.5.
  const struct {
    float size, edge, radius, inset, symbol, shadowRadius, shadowOffset;
  } cases[] = {
      {10, 0.5f, 2.7f, 0.4f, 5, 1.2f, 0.6f},
      {20, 0.5f, 5.4f, 0.8f, 10, 2.4f, 1.2f},
      {26, 0.65f, 7.02f, 1.04f, 13, 3.12f, 1.56f},
      {40, 1, 10.8f, 1.6f, 20, 4.8f, 2.4f},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.size);
    const IconBadgeLook look = iconBadge({0.31f, 0.55f, 0.99f}, c.size);
    EXPECT_FLOAT_EQ(look.edgeWidth, c.edge);
    EXPECT_FLOAT_EQ(look.cornerRadius, c.radius);
    EXPECT_FLOAT_EQ(look.glossInset, c.inset);
    EXPECT_FLOAT_EQ(look.symbolSize, c.symbol);
    EXPECT_FLOAT_EQ(look.shadow.radius, c.shadowRadius);
    EXPECT_FLOAT_EQ(look.shadow.offsetY, c.shadowOffset);
    EXPECT_FLOAT_EQ(look.symbolShadow.radius, 0.04f * c.size);
    EXPECT_FLOAT_EQ(look.symbolShadow.offsetY, 0.02f * c.size);
  }
}

TEST(IconBadge, TileRunsFromTheBaseTowardWhiteDownToTheBaseDarkened) {
  const IconBadgeLook look = iconBadge({0.31f, 0.55f, 0.99f}, 34);
  // The top goes 28 % of the way to white: 0.31 + 0.69 * 0.28 = 0.5032. The bottom is the base
  // times 0.86.
  EXPECT_NEAR(look.tileTop.r, 0.5032f, 1e-4);
  EXPECT_NEAR(look.tileTop.g, 0.676f, 1e-4);
  EXPECT_NEAR(look.tileTop.b, 0.9928f, 1e-4);
  EXPECT_FLOAT_EQ(look.tileTop.a, 1);
  EXPECT_NEAR(look.tileBottom.r, 0.31f * 0.86f, 1e-6);
  EXPECT_NEAR(look.tileBottom.b, 0.99f * 0.86f, 1e-6);
  EXPECT_EQ(look.shadow.color, look.tileBottom.withAlpha(0.35f));
  EXPECT_EQ(look.glossTop, Rgba::white(0.38f));
  EXPECT_EQ(look.edgeTop, Rgba::white(0.55f));
  EXPECT_EQ(look.edgeBottom, Rgba::black(0.08f));
  EXPECT_EQ(look.symbolColor, Rgba::white());
  EXPECT_EQ(look.symbolShadow.color, Rgba::black(0.18f));
}
