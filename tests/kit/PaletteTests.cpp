#include <gtest/gtest.h>

#include "Kit/ButtonStyles.h"
#include "Kit/Palette.h"
#include "Kit/ViewModifiers.h"

using namespace baylark;

namespace {

void expectNear(Rgba actual, Rgba expected, float tolerance = 1e-4f) {
  EXPECT_NEAR(actual.r, expected.r, tolerance);
  EXPECT_NEAR(actual.g, expected.g, tolerance);
  EXPECT_NEAR(actual.b, expected.b, tolerance);
  EXPECT_NEAR(actual.a, expected.a, tolerance);
}

void expectNear(Rgb actual, Rgb expected, float tolerance = 1e-4f) {
  expectNear(Rgba::opaque(actual), Rgba::opaque(expected), tolerance);
}

} // namespace

TEST(Palette, PanelIsWhiteInLightAndAMoreOpaqueGreyInDark) {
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
  EXPECT_EQ(resolveAppearanceColor(std::nullopt, 1, 2), 1);
  EXPECT_EQ(resolveAppearanceColor(Appearance::dark, 1, 2), 2);
}

TEST(Palette, NamedColoursHaveTheirLightAndDarkValues) {
  expectNear(Palette::canvasBottom.dark, {0.105f, 0.105f, 0.118f, 1});
  expectNear(Palette::liftShadow.light, {0.12f, 0.16f, 0.23f, 0.14f});
  expectNear(Palette::liftShadow.dark, Rgba::black(0.45f));
  expectNear(Palette::hairline.dark, Rgba::white(0.09f));
  expectNear(Palette::hoverFill.light, Rgba::black(0.05f));
  expectNear(Palette::track.light, {0.898f, 0.906f, 0.922f, 1});
  expectNear(Palette::ink.light, Rgba::grey(0.13f));
  expectNear(Palette::ink.dark, Rgba::grey(0.34f));
}

TEST(Palette, MixTowardWhiteOfTheKitsBlue) {
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 0.28f), {0.5032f, 0.676f, 0.9928f});
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 0), {0.31f, 0.55f, 0.99f});
  expectNear(mixTowardWhite({0.31f, 0.55f, 0.99f}, 1), {1, 1, 1});
}

TEST(Palette, MixColorRunsFromAToBAndExtrapolates) {
  const Rgb a{0.2f, 0.4f, 0.6f}, b{0.6f, 0.4f, 0.0f};
  expectNear(mixColor(a, b, 0), a);
  expectNear(mixColor(a, b, 1), b);
  expectNear(mixColor(a, b, 0.5f), {0.4f, 0.4f, 0.3f});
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
  static_assert(std::size(cases) == allStorageCategoryCases.size());
  for (const auto &c : cases)
    EXPECT_EQ(tint(c.category), c.tint) << rawValue(c.category);
}

TEST(Palette, SafetyChipsArePastelInLightAndTheirForegroundAtSixteenPercentInDark) {
  const struct {
    Safety safety;
    Rgba lightColor, darkColor, lightBackground;
  } cases[] = {
      {Safety::safe, {0.07f, 0.5f, 0.29f, 1}, {0.36f, 0.84f, 0.56f, 1}, {0.91f, 0.97f, 0.94f, 1}},
      {Safety::review, {0.6f, 0.36f, 0.0f, 1}, {1.0f, 0.74f, 0.32f, 1}, {1.0f, 0.96f, 0.88f, 1}},
      {Safety::keep, {0.71f, 0.14f, 0.21f, 1}, {1.0f, 0.5f, 0.55f, 1}, {0.99f, 0.91f, 0.92f, 1}},
  };
  for (const auto &c : cases) {
    SCOPED_TRACE(rawValue(c.safety));
    EXPECT_EQ(color(c.safety).light, c.lightColor);
    EXPECT_EQ(color(c.safety).dark, c.darkColor);
    EXPECT_EQ(background(c.safety).light, c.lightBackground);
    EXPECT_EQ(background(c.safety).dark, c.darkColor.withAlpha(0.16f));
  }
}

TEST(Palette, BrightnessShiftsEveryComponentWithinRange) {
  expectNear(brightened({0.5f, 0.98f, 0.02f, 0.9f}, 0.04f), {0.54f, 1.0f, 0.06f, 0.9f});
  expectNear(brightened({0.5f, 0.98f, 0.02f, 0.9f}, -0.06f), {0.44f, 0.92f, 0.0f, 0.9f});
}

TEST(Palette, ContrastRatioFollowsWcag) {
  EXPECT_NEAR(contrastRatio({0, 0, 0}, {1, 1, 1}), 21, 1e-9);
  EXPECT_NEAR(contrastRatio({1, 1, 1}, {1, 1, 1}), 1, 1e-9);
  EXPECT_NEAR(contrastRatio({0.5f, 0.5f, 0.5f}, {1, 1, 1}), 3.98, 0.01);
  EXPECT_EQ(contrastRatio({0.2f, 0.4f, 0.9f}, {1, 1, 1}),
            contrastRatio({1, 1, 1}, {0.2f, 0.4f, 0.9f}));
  const Rgb half = composited(Rgba::black(0.5f), {1, 1, 1});
  EXPECT_NEAR(half.r, 0.5f, 1e-6f);
}

// Text and the focus ring read at 4.5:1 or more on every ground they stand on, in both
// appearances: the canvas (its top and bottom), a card, and the destructive button's fill.
TEST(Palette, TextAndTheFocusRingReachFourAndAHalfToOne) {
  for (const Appearance appearance : {Appearance::light, Appearance::dark}) {
    const Rgba canvasTop = Palette::canvasTop.resolved(appearance);
    const Rgb canvas{canvasTop.r, canvasTop.g, canvasTop.b};
    const Rgba bottom = Palette::canvasBottom.resolved(appearance);
    const Rgb card = composited(Palette::panel(0.88).resolved(appearance), canvas);
    const struct {
      const char *ground;
      Rgb color;
    } grounds[] = {
        {"canvas", canvas}, {"canvas bottom", {bottom.r, bottom.g, bottom.b}}, {"card", card}};
    const ButtonLook destructive =
        PrimaryButtonStyle{Rgba::opaque(Palette::destructive), true}.look({});
    for (const auto &ground : grounds) {
      const struct {
        const char *text;
        Rgba color;
      } texts[] = {
          {"body", primaryLabel.resolved(appearance)},
          {"secondary", Palette::textSecondary.resolved(appearance)},
          {"destructive label", Palette::destructiveLabel.resolved(appearance)},
          {"focus ring", focusRing(appearance).color},
      };
      for (const auto &text : texts) {
        SCOPED_TRACE(std::string(appearance == Appearance::dark ? "dark " : "light ") + text.text +
                     " on " + ground.ground);
        EXPECT_GE(contrastRatio(composited(text.color, ground.color), ground.color), 4.5);
      }
      SCOPED_TRACE(std::string("destructive button on ") + ground.ground);
      for (const Rgba fill : {destructive.fillTop, destructive.fillBottom})
        EXPECT_GE(contrastRatio(composited(destructive.foreground, composited(fill, ground.color)),
                                composited(fill, ground.color)),
                  4.5);
    }
  }
}
