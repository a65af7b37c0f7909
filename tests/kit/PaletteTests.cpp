/*
 * Checks the palette's colours, the arithmetic behind them and the contrast of what is drawn with
 * them. The first tests pin values and the mixing, brightening and contrast functions. The later
 * ones build on those: grounds() lists the backgrounds of an appearance, composited() lays a
 * colour over one, and contrastRatio() has to reach 4.5 for texts, button labels and glyphs.
 */
#include <gtest/gtest.h>

#include "Kit/ButtonStyles.h"
#include "Kit/Palette.h"
#include "Kit/ViewModifiers.h"

using namespace baylark;

namespace {

// Compares with a tolerance because the components are floats that went through arithmetic. A
// failure is reported at these lines, so callers that loop add a trace of their case.
void expectNear(Rgba actual, Rgba expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
  EXPECT_NEAR(actual.a, expected.a, tolerance);
}

// Both sides are made opaque, so the alpha check holds trivially and only the three components
// count.
void expectNear(Rgb actual, Rgb expected, float tolerance = 1e-4f) {
  expectNear(Rgba::opaque(actual), Rgba::opaque(expected), tolerance);
}

} // namespace

TEST(Palette, PanelIsWhiteInLightAndAMoreOpaqueGreyInDark) {
  // In light the opacity is used as given; in dark it is raised by 0.05 and held at 1: 0.5 becomes
  // 0.55, 0.88 becomes 0.93, and 0.98 becomes 1.
  const struct {
    double opacity;
    Rgba light, dark;
  } cases[] = {
      {0.98, Rgba::white(0.98f), {0.17f, 0.17f, 0.185f, 1}},
      {0.5, Rgba::white(0.5f), {0.17f, 0.17f, 0.185f, 0.55f}},
      {0.88, Rgba::white(0.88f), {0.17f, 0.17f, 0.185f, 0.93f}},
      {1.0, Rgba::white(1), {0.17f, 0.17f, 0.185f, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(c.opacity);
    expectNear(Palette::panel(c.opacity).resolved(Appearance::light), c.light);
    expectNear(Palette::panel(c.opacity).resolved(Appearance::dark), c.dark);
  }
}

TEST(Palette, NoAppearanceResolvesEveryColourToItsLightVariant) {
  for (const DynamicColor *c : {&Palette::canvasTop, &Palette::liftShadow, &Palette::ink}) {
    EXPECT_EQ(c->resolved(std::nullopt), c->light);
    EXPECT_EQ(c->resolved(Appearance::light), c->light);
    EXPECT_EQ(c->resolved(Appearance::dark), c->dark);
  }
  // The choice works for other types than colours; here 1 is the light value and 2 the dark one.
  EXPECT_EQ(resolveAppearanceColor(std::nullopt, 1, 2), 1);
  EXPECT_EQ(resolveAppearanceColor(Appearance::dark, 1, 2), 2);
}

TEST(Palette, NamedColoursHaveTheirLightAndDarkValues) {
  expectNear(Palette::canvasBottom.dark, {0.105f, 0.105f, 0.118f, 1});
  expectNear(Palette::liftShadow.light, {0.12f, 0.16f, 0.23f, 0.14f});
  expectNear(Palette::liftShadow.dark, Rgba::black(0.45f));
  expectNear(Palette::hairline.dark, Rgba::white(0.09f));
  expectNear(Palette::scrim.light, Rgba::black(0.3f));
  expectNear(Palette::scrim.dark, Rgba::black(0.5f));
  expectNear(Palette::hoverFill.light, Rgba::black(0.05f));
  expectNear(Palette::track.light, {0.898f, 0.906f, 0.922f, 1});
  expectNear(Palette::ink.light, Rgba::grey(0.13f));
  expectNear(Palette::ink.dark, Rgba::grey(0.34f));
}

TEST(Palette, MixTowardWhiteOfTheKitsBlue) {
  // Each component goes 28 % of its own way to 1, so the green gets 0.55 + 0.45 * 0.28 = 0.676
  // while the blue, almost there, hardly moves.
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 0.28f), {0.5032f, 0.676f, 0.9928f});
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 0), {0.31f, 0.55f, 0.99f});
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 1), {1, 1, 1});
}

TEST(Palette, MixColorRunsFromAToBAndExtrapolates) {
  const Rgb a{0.2f, 0.4f, 0.6f}, b{0.6f, 0.4f, 0.0f};
  expectNear(mixColor(a, b, 0), a);
  expectNear(mixColor(a, b, 1), b);
  expectNear(mixColor(a, b, 0.5f), {0.4f, 0.4f, 0.3f});
  // Red runs 0.2 + 0.4 * 2 = 1.0 and blue 0.6 - 0.6 * 2 = -0.6. A caller that needs a colour in
  // range has to keep the amount between 0 and 1.
  expectNear(mixColor(a, b, 2), {1.0f, 0.4f, -0.6f}); // not clamped
  expectNear(mixTowardWhite({0.5f, 0.5f, 0.5f}, -1), {0, 0, 0});
}

TEST(Palette, EveryCategoryHasItsTint) {
  const struct {
    StorageCategory category;
    Rgb tint;
  } cases[] = {
      {StorageCategory::apps, {0.31f, 0.55f, 0.99f}},
      {StorageCategory::developer, {0.55f, 0.49f, 0.96f}},
      {StorageCategory::ai, {0.96f, 0.45f, 0.71f}},
      {StorageCategory::media, {0.98f, 0.62f, 0.24f}},
      {StorageCategory::documents, {0.18f, 0.75f, 0.61f}},
      {StorageCategory::games, {0.2f, 0.71f, 0.86f}},
      {StorageCategory::system, {0.6f, 0.64f, 0.7f}},
      {StorageCategory::caches, {0.96f, 0.77f, 0.26f}},
      {StorageCategory::other, {0.7f, 0.74f, 0.8f}},
  };
  // A new category does not compile here until its tint has a row.
  static_assert(std::size(cases) == allStorageCategoryCases.size());
  for (const auto &c : cases)
    EXPECT_EQ(tint(c.category), c.tint) << rawValue(c.category);
}

TEST(Palette, SafetyChipsArePastelInLightAndTheirForegroundAtSixteenPercentInDark) {
  const struct {
    Safety safety;
    Rgba lightColor, darkColor, lightBackground;
  } cases[] = {
      {Safety::safe, {0.06f, 0.44f, 0.26f, 1}, {0.36f, 0.84f, 0.56f, 1}, {0.91f, 0.97f, 0.94f, 1}},
      {Safety::review, {0.56f, 0.33f, 0.0f, 1}, {1.0f, 0.74f, 0.32f, 1}, {1.0f, 0.96f, 0.88f, 1}},
      {Safety::keep, {0.71f, 0.14f, 0.21f, 1}, {1.0f, 0.53f, 0.58f, 1}, {0.99f, 0.91f, 0.92f, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(rawValue(c.safety));
    EXPECT_EQ(color(c.safety).light, c.lightColor);
    EXPECT_EQ(color(c.safety).dark, c.darkColor);
    EXPECT_EQ(background(c.safety).light, c.lightBackground);
    // Opaque: the foreground at 16 % over the dark panel.
    const Rgb panel{0.17f, 0.17f, 0.185f};
    // For the safe verdict the green is 0.17 + (0.84 - 0.17) * 0.16 = 0.277. As the mix is already
    // made, the chip looks the same on whatever lies beneath it.
    expectNear(background(c.safety).dark,
               Rgba::opaque(mixColor(panel, {c.darkColor.r, c.darkColor.g, c.darkColor.b}, 0.16f)));
  }
}

TEST(Palette, BrightnessShiftsEveryComponentWithinRange) {
  // The same amount is added to red, green and blue, and each is held between 0 and 1: 0.98 + 0.04
  // stops at 1, and 0.02 - 0.06 at 0. Alpha is left as it was.
  expectNear(brightened({0.5f, 0.98f, 0.02f, 0.9f}, 0.04f), {0.54f, 1.0f, 0.06f, 0.9f});
  expectNear(brightened({0.5f, 0.98f, 0.02f, 0.9f}, -0.06f), {0.44f, 0.92f, 0.0f, 0.9f});
}

TEST(Palette, ContrastRatioFollowsWcag) {
  // The ratio is (lighter + 0.05) / (darker + 0.05) in linear luminance, so black on white gives
  // 1.05 / 0.05 = 21. Half grey has a luminance of about 0.214, hence 1.05 / 0.264 = 3.98. The
  // order of the two colours makes no difference.
  EXPECT_NEAR(contrastRatio({0, 0, 0}, {1, 1, 1}), 21, 1e-9);
  EXPECT_NEAR(contrastRatio({1, 1, 1}, {1, 1, 1}), 1, 1e-9);
  EXPECT_NEAR(contrastRatio({0.5f, 0.5f, 0.5f}, {1, 1, 1}), 3.98, 0.01);
  EXPECT_EQ(contrastRatio({0.2f, 0.4f, 0.9f}, {1, 1, 1}),
            contrastRatio({1, 1, 1}, {0.2f, 0.4f, 0.9f}));
  // Blending works on the stored components: half of black and half of white is 0.5.
  const Rgb half = composited(Rgba::black(0.5f), {1, 1, 1});
  EXPECT_NEAR(half.r, 0.5f, 1e-6f);
}

TEST(Palette, TheGroundsAreTheCanvasUnderEveryFillBareHoveredAndSelected) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const std::vector<Rgb> all = grounds(appearance);
    // Two ends of the canvas, five fills and three states. The index is 15 * end + 3 * fill +
    // state, so 9 is the fourth fill, bare, on the top, and 15 starts the bottom.
    ASSERT_EQ(all.size(), 2u * 5 * 3);
    const Rgba top = Palette::canvasTop.resolved(appearance);
    const Rgba bottom = Palette::canvasBottom.resolved(appearance);
    const Rgb canvas{top.r, top.g, top.b};
    EXPECT_EQ(all[0], canvas);
    EXPECT_EQ(all[15], (Rgb{bottom.r, bottom.g, bottom.b}));
    EXPECT_EQ(all[1], composited(Palette::hoverFill.resolved(appearance), canvas));
    EXPECT_EQ(all[2], composited(Palette::selectionFill.resolved(appearance), canvas));
    EXPECT_EQ(all[9], composited(Palette::panel(0.88).resolved(appearance), canvas)); // a card
  }
}

TEST(Palette, TonedUntilDeepensOrLightensByTheLeastStep) {
  const Rgb blue{0.2f, 0.4f, 0.8f};
  // A colour that already meets the condition comes back unchanged.
  expectNear(tonedUntil(blue, {0, 0, 0}, [](Rgb) { return true; }), blue);
  // Deepening scales every component alike: the hue stays.
  expectNear(tonedUntil(blue, {0, 0, 0}, [](Rgb c) { return c.b <= 0.605f; }), scaled(blue, 0.75f));
  // Halfway to white the red has gone from 0.2 to 0.6. The limit sits just below that, so rounding
  // cannot cost another step.
  expectNear(tonedUntil(blue, {1, 1, 1}, [](Rgb c) { return c.r >= 0.595f; }),
             mixTowardWhite(blue, 0.5f));
  // A condition that is never met ends at the target itself, here black, so the search always has
  // an end.
  expectNear(tonedUntil(blue, {0, 0, 0}, [](Rgb) { return false; }), {0, 0, 0});
  // A tint that reads already is kept; one that does not is made to, in its hue.
  EXPECT_EQ(legibleTint({0.1f, 0.1f, 0.1f}, Appearance::light), (Rgb{0.1f, 0.1f, 0.1f}));
  const Rgb green = legibleTint(Palette::green, Appearance::light);
  // Scaling keeps the ratios between the components, so an equal ratio of green to red shows that
  // the hue was kept.
  EXPECT_NEAR(green.g / green.r, Palette::green.g / Palette::green.r, 1e-4);
  EXPECT_GE(leastContrast(green, Appearance::light), legibleContrast);
  // Two percent brighter already falls short, which shows that the tint was darkened no further
  // than needed.
  EXPECT_LT(leastContrast(scaled(green, 1.02f), Appearance::light), legibleContrast);
}

// Text and the focus ring read at 4.5:1 or more on every ground they stand on, in both
// appearances: the canvas (its top and bottom), bare or under the sidebar, a floating panel, a
// card or a field, each bare, hovered or selected; a verdict's words on its own chip too.
TEST(Palette, TextAndTheFocusRingReachFourAndAHalfToOne) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const char *mode = appearance == Appearance::dark ? "dark " : "light ";
    const std::vector<Rgb> all = grounds(appearance);
    const struct {
      const char *text;
      Rgba color;
    } texts[] = {
        {"body", primaryLabel.resolved(appearance)},
        {"secondary", Palette::textSecondary.resolved(appearance)},
        {"tertiary", Palette::textTertiary.resolved(appearance)},
        {"quiet button's label", SecondaryButtonStyle{}.look({}, appearance).foreground},
        {"destructive label", Palette::destructiveLabel.resolved(appearance)},
        {"accent label", Palette::accentLabel.resolved(appearance)},
        {"safe verdict", color(Safety::safe).resolved(appearance)},
        {"review verdict", color(Safety::review).resolved(appearance)},
        {"keep verdict", color(Safety::keep).resolved(appearance)},
        {"focus ring", focusRing(appearance).color},
    };
    for (const auto &text : texts)
      for (size_t g = 0; g < all.size(); ++g) {
        SCOPED_TRACE(std::string(mode) + text.text + " on ground " + std::to_string(g));
        // The text may be translucent, so it is laid over the ground first and the result compared
        // with that same ground. The ground number in the trace follows the order of grounds().
        EXPECT_GE(contrastRatio(composited(text.color, all[g]), all[g]), 4.5);
      }
    for (const Safety safety : {Safety::safe, Safety::review, Safety::keep}) {
      SCOPED_TRACE(std::string(mode) + std::string(rawValue(safety)) + " on its chip");
      const Rgba words = color(safety).resolved(appearance);
      for (const Rgb ground : all) {
        // The chip is laid over each ground before the words are measured, so the check would hold
        // for a translucent chip too. The words are taken as opaque.
        const Rgb chip = composited(background(safety).resolved(appearance), ground);
        EXPECT_GE(contrastRatio({words.r, words.g, words.b}, chip), 4.5);
      }
    }
  }
}

// Every filled control's white label reads at 4.5:1 or more on its fill: the primary buttons in
// each tint a screen gives them, at rest, hovered and pressed, on both ends of their gradient
// over every ground; and the flat fills (the chosen appearance, a menu's highlighted row, the
// access steps' numbers).
TEST(Palette, FilledButtonsLabelsReachFourAndAHalfToOne) {
  // The ink has two rows because the primary style is given a colour and no appearance. Each row
  // is tried on the grounds of both appearances.
  const struct {
    const char *tint;
    Rgba color;
  } tints[] = {
      {"accent", Rgba::opaque(Palette::accent)},
      {"blue", Rgba::opaque(Palette::blue)},
      {"green", Rgba::opaque(Palette::green)},
      {"violet", Rgba::opaque(Palette::violet)},
      {"destructive", Rgba::opaque(Palette::destructive)},
      {"ink light", Palette::ink.light},
      {"ink dark", Palette::ink.dark},
  };
  // At rest, hovered, and pressed with the pointer still over the button.
  const ButtonState states[] = {{true, false, false}, {true, true, false}, {true, true, true}};
  for (const Appearance appearance : {Appearance::light, Appearance::dark})
    for (const auto &tint : tints) {
      for (const bool large : {false, true})
        for (const ButtonState state : states) {
          const ButtonLook look = PrimaryButtonStyle{tint.color, large}.look(state);
          for (const Rgba fill : {look.fillTop, look.fillBottom})
            for (const Rgb ground : grounds(appearance)) {
              SCOPED_TRACE(testing::Message() << tint.tint << (large ? " large" : "") << " hovered "
                                              << state.hovered << " pressed " << state.pressed);
              // Two layers: the fill over the ground, then the label over that result. Both ends
              // of the gradient are tried, since the label has to read on the weaker one.
              const Rgb behind = composited(fill, ground);
              EXPECT_GE(contrastRatio(composited(look.foreground, behind), behind), 4.5);
            }
        }
      // The flat fill depends on the tint alone, so it is checked outside the loops over states
      // and grounds.
      SCOPED_TRACE(std::string("flat ") + tint.tint);
      EXPECT_GE(
          contrastRatio(Palette::onTint, labelledFill({tint.color.r, tint.color.g, tint.color.b})),
          4.5);
    }
}

// An icon button's glyph in a brand tint or a verdict's colour reads on every ground.
TEST(Palette, IconButtonsGlyphsReachFourAndAHalfToOne) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const Rgba tints[] = {Rgba::opaque(Palette::accent), Rgba::opaque(Palette::blue),
                          Rgba::opaque(Palette::green), color(Safety::safe).resolved(appearance),
                          Palette::textSecondary.resolved(appearance)};
    for (const Rgba tint : tints) {
      // Measures the colour the style returns, not the tint it was given, as the style may change
      // it to make it legible.
      const Rgba glyph = IconButtonStyle{tint}.look({}, appearance).foreground;
      SCOPED_TRACE(testing::Message() << tint.r << " " << tint.g << " " << tint.b);
      // leastContrast() stands for the worst ground, so no loop over the grounds is needed here.
      EXPECT_GE(leastContrast({glyph.r, glyph.g, glyph.b}, appearance), 4.5);
    }
  }
}
