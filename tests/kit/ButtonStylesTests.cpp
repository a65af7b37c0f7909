/*
 * Checks the look that each button style computes from its state: colours, opacity, scale, shadow
 * and sizes. The styles are plain values that return a look, so no view is needed. The primary
 * style is asked by state alone, while the secondary and icon styles also take the appearance.
 */
#include <gtest/gtest.h>

#include "Kit/ButtonStyles.h"

using namespace baylark;

namespace {

// The tint given to the styles. The filled colour below is each channel times 0.77, for example
// 0.25 * 0.77 = 0.1925, with alpha unchanged.
const Rgba blue{0.25f, 0.47f, 0.98f, 1};
// The fill under a white label: the blue 23 % deeper, its hue kept.
const Rgba filledBlue{0.1925f, 0.3619f, 0.7546f, 1};

} // namespace

TEST(ButtonStyles, PrimaryLookByState) {
  // Hover and press combine: when both are set, the press decides the brightness (-0.06, not 0.04)
  // while the hover still sets the larger shadow.
  const struct {
    ButtonState state;
    float brightness, scale, opacity, shadowOpacity, shadowRadius, shadowOffset;
  } cases[] = {
      {{true, false, false}, 0, 1, 1, 0.25f, 5, 2},
      {{true, true, false}, 0.04f, 1, 1, 0.45f, 10, 4},
      {{true, true, true}, -0.06f, 0.97f, 1, 0.45f, 10, 4},
      {{true, false, true}, -0.06f, 0.97f, 1, 0.25f, 5, 2},
      // Disabled: fainter; hover moves the shadow but does not darken it.
      {{false, false, false}, 0, 1, 0.45f, 0.25f, 5, 2},
      {{false, true, false}, 0.04f, 1, 0.45f, 0.25f, 10, 4},
  };
  for (const auto &c : cases) {
    // Adds the state to each failure message, since the checks below do not name the case.
    SCOPED_TRACE(testing::Message() << c.state.enabled << c.state.hovered << c.state.pressed);
    const ButtonLook look = PrimaryButtonStyle{blue, false}.look(c.state);
    EXPECT_FLOAT_EQ(look.brightness, c.brightness);
    EXPECT_FLOAT_EQ(look.scale, c.scale);
    EXPECT_FLOAT_EQ(look.opacity, c.opacity);
    EXPECT_FLOAT_EQ(look.shadow.color.a, c.shadowOpacity);
    EXPECT_FLOAT_EQ(look.shadow.radius, c.shadowRadius);
    EXPECT_FLOAT_EQ(look.shadow.offsetY, c.shadowOffset);
    // The brightness is already added into the fill: hovering lifts blue from 0.7546 to 0.7946,
    // and pressing lowers red from 0.1925 to 0.1325. The clamp holds the expected channel between
    // 0 and 1.
    EXPECT_NEAR(look.fillBottom.r, std::clamp(filledBlue.r + c.brightness, 0.0f, 1.0f), 1e-4f);
    EXPECT_NEAR(look.fillBottom.b, std::clamp(filledBlue.b + c.brightness, 0.0f, 1.0f), 1e-4f);
  }
}

TEST(ButtonStyles, PrimarySizesAndGradient) {
  // The empty braces pass a default state, so only the size differs between the two looks.
  const ButtonLook large = PrimaryButtonStyle{blue, true}.look({});
  const ButtonLook small = PrimaryButtonStyle{blue, false}.look({});
  EXPECT_FLOAT_EQ(large.fontSize, 13.5f);
  EXPECT_FLOAT_EQ(small.fontSize, 12.5f);
  EXPECT_EQ(large.fontWeight, semiboldWeight);
  EXPECT_FLOAT_EQ(large.paddingHorizontal, 18);
  EXPECT_FLOAT_EQ(small.paddingHorizontal, 12);
  EXPECT_FLOAT_EQ(large.paddingVertical, 9);
  EXPECT_FLOAT_EQ(small.paddingVertical, 6);
  EXPECT_FLOAT_EQ(large.minHeight, 34);
  EXPECT_FLOAT_EQ(small.minHeight, 26);
  EXPECT_FLOAT_EQ(large.cornerRadius, 10);
  EXPECT_FLOAT_EQ(small.cornerRadius, 8);
  EXPECT_FLOAT_EQ(small.fillTop.a, 0.92f);
  EXPECT_FLOAT_EQ(small.fillBottom.a, 1);
  EXPECT_EQ(small.borderColor, Rgba::white(0.22f));
  EXPECT_FLOAT_EQ(small.borderWidth, 0.5f);
  EXPECT_EQ(small.foreground, Rgba::white());
}

TEST(ButtonStyles, SecondaryLookByState) {
  const SecondaryButtonStyle style{true};
  const ButtonLook rest = style.look({}, Appearance::light);
  const ButtonLook hovered = style.look({true, true, false}, Appearance::light);
  // The only dark look here. Its fill alpha is the resting 0.75 plus 0.05, so it cannot be
  // compared directly with the light ones.
  const ButtonLook pressed = style.look({true, false, true}, Appearance::dark);
  const ButtonLook disabled = style.look({false, false, false}, Appearance::light);
  EXPECT_FLOAT_EQ(rest.fillTop.a, 0.75f);
  EXPECT_FLOAT_EQ(hovered.fillTop.a, 1);
  EXPECT_FLOAT_EQ(pressed.fillTop.a, 0.8f); // dark panel: opacity + 0.05
  EXPECT_FLOAT_EQ(rest.shadow.color.a, 0.04f);
  EXPECT_FLOAT_EQ(hovered.shadow.color.a, 0.08f);
  EXPECT_FLOAT_EQ(rest.shadow.radius, 2);
  EXPECT_FLOAT_EQ(hovered.shadow.radius, 6);
  EXPECT_FLOAT_EQ(pressed.scale, 0.97f);
  // Unlike the primary style, a press does not change the brightness; the smaller scale is the
  // response.
  EXPECT_FLOAT_EQ(pressed.brightness, 0);
  EXPECT_FLOAT_EQ(disabled.opacity, 0.4f);
  EXPECT_EQ(rest.borderColor, Palette::hairline.light);
  EXPECT_EQ(rest.fontWeight, mediumWeight);
  EXPECT_FLOAT_EQ(rest.paddingHorizontal, 16);
  EXPECT_FLOAT_EQ(style.look({}, Appearance::light).paddingVertical, 8);
  EXPECT_FLOAT_EQ(SecondaryButtonStyle{false}.look({}, Appearance::light).paddingHorizontal, 11);
}

TEST(ButtonStyles, IconButtonLooksTheSameEnabledOrDisabled) {
  const IconButtonStyle style{blue};
  // Covers both hover states, so that neither the resting nor the hovered look gives away a
  // disabled button.
  for (const bool hovered : {false, true}) {
    const ButtonLook enabled = style.look({true, hovered, false}, Appearance::light);
    const ButtonLook disabled = style.look({false, hovered, false}, Appearance::light);
    EXPECT_EQ(enabled.foreground, disabled.foreground);
    EXPECT_EQ(enabled.fillTop, disabled.fillTop);
    EXPECT_FLOAT_EQ(disabled.opacity, 1);
  }
  const ButtonLook rest = style.look({}, Appearance::light);
  // The blue 22 % deeper: it reads on every light ground.
  EXPECT_NEAR(rest.foreground.r, 0.195f, 1e-4f);
  // Each channel is the tint times 0.78: 0.47 * 0.78 = 0.3666 for green and 0.98 * 0.78 = 0.7644
  // for blue.
  EXPECT_NEAR(rest.foreground.g, 0.3666f, 1e-4f);
  EXPECT_NEAR(rest.foreground.b, 0.7644f, 1e-4f);
  EXPECT_EQ(style.look({}, Appearance::dark).foreground,
            Rgba::opaque(legibleTint({blue.r, blue.g, blue.b}, Appearance::dark)));
  // At rest the fill is fully transparent. Hovering brings in the fill and also replaces the tint
  // with the primary label colour, as the next two checks show.
  EXPECT_FLOAT_EQ(rest.fillTop.a, 0);
  EXPECT_EQ(style.look({true, true, false}, Appearance::dark).fillTop, Palette::hoverFill.dark);
  EXPECT_EQ(style.look({true, true, false}, Appearance::dark).foreground, primaryLabel.dark);
  EXPECT_FLOAT_EQ(style.look({true, false, true}, Appearance::light).scale, 0.88f);
  EXPECT_FLOAT_EQ(rest.fixedSide, 26);
  EXPECT_TRUE(rest.circular);
}
