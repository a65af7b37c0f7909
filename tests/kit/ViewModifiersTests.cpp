/*
 * Pins the numbers that the look functions return for hover, staggered appearance, cards and
 * floating panels, and the width that balances wrapped lines. The functions are called with plain
 * states and an appearance, and the returned values are compared without drawing anything. Reduced
 * motion takes away scale and movement but leaves the changes of shadow and opacity. The balanced
 * width is compared within a tolerance.
 */
#include <gtest/gtest.h>

#include "Kit/ViewModifiers.h"

using namespace baylark;

TEST(ViewModifiers, HoverLiftKeepsItsSizeWithReducedMotionButItsShadowGrows) {
  const struct {
    bool hovered, reduceMotion;
    float scale, shadowOpacity, radius, offset;
  } cases[] = {
      {false, false, 1, 0.3f, 8, 3},
      {true, false, 1.006f, 0.55f, 16, 6},
      {true, true, 1, 0.55f, 16, 6},
      {false, true, 1, 0.3f, 8, 3},
  };
  // Light and hovered, for example, gives a shadow alpha of 0.14 * 0.55 = 0.077; reduced motion
  // changes the scale alone.
  for (const auto &c : cases) {
    const HoverLiftLook look = hoverLift(c.hovered, c.reduceMotion, Appearance::light);
    EXPECT_FLOAT_EQ(look.scale, c.scale);
    // Multiplied into the shadow colour's own alpha (0.14 in light).
    EXPECT_FLOAT_EQ(look.shadow.color.a, 0.14f * c.shadowOpacity);
    EXPECT_FLOAT_EQ(look.shadow.radius, c.radius);
    EXPECT_FLOAT_EQ(look.shadow.offsetY, c.offset);
  }
  EXPECT_FLOAT_EQ(hoverLift(true, false, Appearance::dark).shadow.color.a, 0.45f * 0.55f);
}

TEST(ViewModifiers, StaggeredItemsFadeInWithoutMovingWhenMotionIsReduced) {
  EXPECT_FLOAT_EQ(staggeredAppear(3, false, false).offsetY, 10);
  EXPECT_FLOAT_EQ(staggeredAppear(3, false, true).offsetY, 0);
  EXPECT_FLOAT_EQ(staggeredAppear(3, false, true).opacity, 0);
  EXPECT_FLOAT_EQ(staggeredAppear(3, true, false).offsetY, 0);
  EXPECT_FLOAT_EQ(staggeredAppear(3, true, false).opacity, 1);
  EXPECT_DOUBLE_EQ(staggeredAppear(0, false, false).delay, 0);
  // The expected delays fit 0.04 s an item, 5 * 0.04 = 0.2, with a ceiling: item 40 waits 0.48 s,
  // not 1.6 s.
  EXPECT_NEAR(staggeredAppear(5, false, false).delay, 0.2, 1e-12);
  EXPECT_NEAR(staggeredAppear(40, false, false).delay, 0.48, 1e-12);
}

TEST(ViewModifiers, CardAndFloatingPanel) {
  const CardLook cardLook = card(false, false, Appearance::dark);
  EXPECT_FLOAT_EQ(cardLook.fill.a, 0.93f);
  EXPECT_EQ(cardLook.borderColor, Palette::hairline.dark);
  EXPECT_FLOAT_EQ(cardLook.borderWidth, 1);
  EXPECT_FLOAT_EQ(card(true, false, Appearance::light).lift.scale, 1.006f);

  const FloatingPanelLook light = floatingPanel(Appearance::light);
  const FloatingPanelLook dark = floatingPanel(Appearance::dark);
  EXPECT_FLOAT_EQ(light.fill.a, 0.78f);
  EXPECT_FLOAT_EQ(dark.fill.a, 0.83f);
  EXPECT_EQ(light.borderColor, Rgba::white(0.9f));
  EXPECT_EQ(dark.borderColor, Rgba::white(0.1f));
  EXPECT_FLOAT_EQ(light.wideShadow.radius, 24);
  EXPECT_FLOAT_EQ(light.wideShadow.offsetY, 10);
  EXPECT_FLOAT_EQ(light.closeShadow.radius, 3);
  EXPECT_FLOAT_EQ(light.closeShadow.offsetY, 1);
  EXPECT_FLOAT_EQ(light.closeShadow.color.a, 0.14f * 0.4f);
}

// A wrapped paragraph takes the narrowest width that keeps its number of lines, so its last
// words do not stand alone: within half a point of the exact width.
TEST(ViewModifiers, BalancedLinesKeepTheirCountAndComeOutEven) {
  const struct {
    const char *name;
    std::vector<double> words;
    double maxWidth;
    double width;
  } cases[] = {
      // [60 60 60] [60 30] at 250 becomes [60 60] [60 60 30] at 160.
      {"a short last line fills up", {60, 60, 60, 60, 30}, 250, 160},
      // [60 x6] [20] at 400: the last word alone; [60 60 60] [60 60 60 20] at 215.
      {"a last word alone comes back", {60, 60, 60, 60, 60, 60, 20}, 400, 215},
      {"one line keeps the whole width", {40, 40}, 300, 300},
      {"three even lines", {50, 50, 50, 50, 50, 50}, 120, 105},
      {"a word wider than the width: nothing to balance", {400, 20}, 300, 300},
      {"no words", {}, 300, 300},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.name);
    // The 5 is the space between words. In the first case three words take 60 + 5 + 60 + 5 + 60 =
    // 190 and a fourth would need 255, over 250. At 160 the lines measure 125 and 160, and nothing
    // narrower holds the text in two lines.
    const double width = balancedLineWidth(c.words, 5, c.maxWidth);
    // Where lines are balanced, anything narrower would add a line; the 1e-9 only absorbs
    // rounding.
    EXPECT_GE(width, c.width - 1e-9);
    EXPECT_LE(width, c.width + 0.5);
  }
}
