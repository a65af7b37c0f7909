#include <gtest/gtest.h>

#include "Kit/Appearance.h"

using namespace baylark;

TEST(Appearance, StoredValuesThatAreNoneOfTheThreeReadAsSystem) {
  const struct {
    const char *stored;
    AppearanceChoice choice;
  } cases[] = {
      {"system", AppearanceChoice::system}, {"light", AppearanceChoice::light},
      {"dark", AppearanceChoice::dark},     {"", AppearanceChoice::system},
      {"Dark", AppearanceChoice::system},   {"dark ", AppearanceChoice::system},
      {"auto", AppearanceChoice::system},
  };
  for (const auto &c : cases)
    EXPECT_EQ(storedAppearanceChoice(c.stored), c.choice) << '"' << c.stored << '"';
  EXPECT_FALSE(appearanceChoiceFromRawValue("Light"));
  for (const AppearanceChoice choice : allAppearanceChoices)
    EXPECT_EQ(appearanceChoiceFromRawValue(rawValue(choice)), choice);
}

TEST(Appearance, SystemFollowsThePortalThenThePalette) {
  using A = Appearance;
  using C = AppearanceChoice;
  const struct {
    C choice;
    std::optional<uint32_t> scheme;
    std::optional<double> lightness;
    A expected;
  } cases[] = {
      {C::system, 1, 0.9, A::dark},
      {C::system, 2, 0.1, A::light},
      {C::system, 0, 0.1, A::dark}, // no preference: the palette decides
      {C::system, 0, 0.9, A::light},
      {C::system, 7, 0.2, A::dark}, // an unknown value counts as no preference
      {C::system, std::nullopt, 0.2, A::dark},
      {C::system, std::nullopt, 0.8, A::light},
      {C::system, std::nullopt, std::nullopt, A::light},
      {C::light, 1, 0.1, A::light},
      {C::dark, 2, 0.9, A::dark},
  };
  for (const auto &c : cases) {
    DesktopSettings desktop;
    desktop.colorScheme = c.scheme;
    desktop.paletteLightness = c.lightness;
    EXPECT_EQ(resolveAppearance(c.choice, desktop), c.expected)
        << rawValue(c.choice) << " " << c.scheme.value_or(99) << " " << c.lightness.value_or(-1);
  }
}

TEST(Appearance, MotionIsReducedOnlyWhenAnimationsAreOffAndSoundsAreOnUnlessOff) {
  DesktopSettings desktop;
  EXPECT_FALSE(reducesMotion(desktop));
  EXPECT_TRUE(eventSoundsOn(desktop));
  desktop.enableAnimations = true;
  desktop.eventSounds = true;
  EXPECT_FALSE(reducesMotion(desktop));
  EXPECT_TRUE(eventSoundsOn(desktop));
  desktop.enableAnimations = false;
  desktop.eventSounds = false;
  EXPECT_TRUE(reducesMotion(desktop));
  EXPECT_FALSE(eventSoundsOn(desktop));
}
