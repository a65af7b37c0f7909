/*
 * These tests check the look worked out for a switch from its on state, button state and
 * appearance: knob position, track colour and opacity.
 */
#include <gtest/gtest.h>

#include "Kit/SwitchStyle.h"

using namespace baylark;

TEST(SwitchStyle, TheKnobSitsAtTheEndItsStateNames) {
  const Rgba tint{0.2f, 0.4f, 0.9f, 1};
  const SwitchStyle style{tint};
  const struct Case {
    bool on;
    // A default state is not all false: {} gives full opacity, while three false values halve it.
    // The tint of a switch that is on is the same in both appearances.
    ButtonState state;
    Appearance appearance;
    float knobX;
    Rgba track;
    float opacity;
  } cases[] = {
      {true, {}, Appearance::light, 18, tint, 1},
      {true, {}, Appearance::dark, 18, tint, 1},
      {false, {}, Appearance::light, 2, Rgba::black(0.1f), 1},
      {false, {}, Appearance::dark, 2, Rgba::white(0.16f), 1},
      {false, {true, true, false}, Appearance::light, 2, Rgba::black(0.14f), 1},
      {true, {false, false, false}, Appearance::light, 18, tint, 0.5f},
  };
  for (const Case &c : cases) {
    const SwitchLook look = style.look(c.on, c.state, c.appearance);
    EXPECT_FLOAT_EQ(look.knobX, c.knobX);
    EXPECT_EQ(look.track, c.track);
    EXPECT_FLOAT_EQ(look.opacity, c.opacity);
    EXPECT_FLOAT_EQ(look.knobDiameter, look.trackHeight - 4) << "a 2-point inset all round";
  }
}
