/*
 * These tests pin down the arithmetic behind panel animation and rolling text. One group turns a
 * progress value into a panel's scale, opacity and offset, and works out how far a panel travels
 * and how much room it takes. The other splits a text change into character slots and gives the
 * offsets and opacities of the characters being swapped. The tests share no state, and most walk a
 * table of inputs and expected results.
 */
#include <gtest/gtest.h>

#include "Kit/PanelMotion.h"

using namespace baylark;

TEST(PanelMotion, PanelsGrowFadeAndSlideInButOnlyShrinkAndFadeOut) {
  struct Case {
    const char *name;
    PanelTransition transition;
    bool inserting;
    double progress;
    PanelLook look;
  };
  // Only the inserting cases use this distance, and the removal cases expect an offset of 0 at
  // every progress.
  const double travel = 330;
  // Progress 1 means fully present in both directions, so a removal ends at 0. The bar starts from
  // scale 0.9 but leaves towards 0.95; half way in it is at 0.9 + 0.1 * 0.5 = 0.95, with 330 * 0.5
  // = 165 still to travel.
  const std::vector<Case> cases = {
      {"inspector in, start", inspectorTransition, true, 0, {0.98, 0, 330}},
      {"inspector in, end", inspectorTransition, true, 1, {1, 1, 0}},
      {"inspector out, end", inspectorTransition, false, 0, {0.98, 0, 0}},
      {"inspector out, half", inspectorTransition, false, 0.5, {0.99, 0.5, 0}},
      {"bar in, start", collectorBarTransition, true, 0, {0.9, 0, 330}},
      {"bar in, half", collectorBarTransition, true, 0.5, {0.95, 0.5, 165}},
      {"bar out, end", collectorBarTransition, false, 0, {0.95, 0, 0}},
      {"spring overshoot held at rest", collectorBarTransition, true, 1.08, {1, 1, 0}},
      {"below 0 held at gone", inspectorTransition, false, -0.2, {0.98, 0, 0}},
  };
  for (const Case &c : cases) {
    const PanelLook look = panelLook(c.transition, c.inserting, c.progress, travel);
    EXPECT_NEAR(look.scale, c.look.scale, 1e-12) << c.name;
    EXPECT_NEAR(look.opacity, c.look.opacity, 1e-12) << c.name;
    EXPECT_NEAR(look.offset, c.look.offset, 1e-12) << c.name;
  }
}

TEST(PanelMotion, APanelComesInFromOutOfSight) {
  EXPECT_DOUBLE_EQ(edgeTravel(300, 30), 330); // the inspector, 30 from the trailing edge
  EXPECT_DOUBLE_EQ(edgeTravel(48, 30), 78);   // the Collector bar, lifted 30
  EXPECT_DOUBLE_EQ(edgeTravel(-5, -1), 0);    // not laid out yet
  // A scrolling view's room clear of a floating panel: the bar, the inspector.
  const struct {
    bool shown;
    // A shown panel takes height + lift + 12, so 58 + 24 + 12 = 94. Negative sizes count as 0,
    // which leaves just the 12, and a hidden panel takes nothing.
    double height, lift, inset;
  } insets[] = {{true, 58, 24, 94}, {true, 58, 30, 100}, {false, 58, 24, 0}, {true, -1, -1, 12}};
  for (const auto &c : insets)
    EXPECT_DOUBLE_EQ(panelInset(c.shown, c.height, c.lift), c.inset) << c.height << c.lift;
}

TEST(PanelMotion, ChangedCharactersRollPairedFromTheEnd) {
  struct Case {
    std::string from, to;
    std::vector<RollingSlot> slots;
  };
  // Pairing from the end keeps " items" still when 9 becomes 10: 9 pairs with 0, and the extra 1
  // rolls in against an empty text. A slot holds a whole UTF-8 character, or a single invalid
  // byte. The "\xff" literals are split because a hex escape would otherwise swallow the digit
  // after it.
  const std::vector<Case> cases = {
      {"9 items",
       "10 items",
       {{"", "1", true},
        {"9", "0", true},
        {" ", " ", false},
        {"i", "i", false},
        {"t", "t", false},
        {"e", "e", false},
        {"m", "m", false},
        {"s", "s", false}}},
      {"1.5\u00a0MB",
       "2.5\u00a0MB",
       {{"1", "2", true},
        {".", ".", false},
        {"5", "5", false},
        {"\u00a0", "\u00a0", false},
        {"M", "M", false},
        {"B", "B", false}}},
      {"12", "3", {{"1", "", true}, {"2", "3", true}}},
      {"", "", {}},
      {"\xff"
       "1",
       "\xff"
       "2",
       {{"\xff", "\xff", false}, {"1", "2", true}}},
  };
  for (const Case &c : cases)
    EXPECT_EQ(rollingSlots(c.from, c.to), c.slots) << c.from << " -> " << c.to;
}

TEST(PanelMotion, CountingUpTheOldCharacterRisesOutAndTheNewOneRisesIn) {
  struct Case {
    double progress;
    RollLook look;
  };
  // With a height of 20, progress 0.25 lifts the old character by 5 and leaves the new one 15
  // below its place. Progress beyond 1 is held at 1.
  const std::vector<Case> cases = {
      {0, {0, 1, 20, 0}}, {0.25, {-5, 0.75, 15, 0.25}}, {1, {-20, 0, 0, 1}}, {1.3, {-20, 0, 0, 1}}};
  for (const Case &c : cases) {
    const RollLook look = rollLook(c.progress, 20);
    EXPECT_NEAR(look.leavingOffset, c.look.leavingOffset, 1e-12) << c.progress;
    EXPECT_NEAR(look.leavingOpacity, c.look.leavingOpacity, 1e-12) << c.progress;
    EXPECT_NEAR(look.enteringOffset, c.look.enteringOffset, 1e-12) << c.progress;
    EXPECT_NEAR(look.enteringOpacity, c.look.enteringOpacity, 1e-12) << c.progress;
  }
}
