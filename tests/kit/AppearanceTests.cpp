/*
 * Checks how a stored choice, the desktop's colour scheme and the palette's lightness decide
 * between light and dark, and how desktop settings govern motion and sounds.
 */
#include <gtest/gtest.h>

#include "Kit/Appearance.h"

using namespace baylark;

TEST(Appearance, StoredValuesThatAreNoneOfTheThreeReadAsSystem) {
  const struct {
    // The match is exact: another letter case or a trailing space is enough to fall back to
    // "system".
    const char *stored, *choice;
  } cases[] = {
      {"system", "system"}, {"light", "light"},  {"dark", "dark"},   {"", "system"},
      {"Dark", "system"},   {"dark ", "system"}, {"auto", "system"},
  };
  for (const auto &c : cases)
    EXPECT_EQ(normalizedAppearanceChoice(c.stored), c.choice) << '"' << c.stored << '"';
}

TEST(Appearance, SystemFollowsThePortalThenThePalette) {
  using A = Appearance;
  // An explicit choice wins over everything. Under "system", scheme 1 means dark and 2 means
  // light, even against the palette; otherwise a lightness of 0.2 gives dark and 0.8 gives light.
  // With neither known the result is light.
  const struct {
    const char *choice;
    std::optional<uint32_t> scheme;
    std::optional<double> lightness;
    A expected;
  } cases[] = {
      {"system", 1, 0.9, A::dark},
      {"system", 2, 0.1, A::light},
      {"system", 0, 0.1, A::dark}, // no preference: the palette decides
      {"system", 0, 0.9, A::light},
      {"system", 7, 0.2, A::dark}, // an unknown value counts as no preference
      {"system", std::nullopt, 0.2, A::dark},
      {"system", std::nullopt, 0.8, A::light},
      {"system", std::nullopt, std::nullopt, A::light},
      {"light", 1, 0.1, A::light},
      {"dark", 2, 0.9, A::dark},
      {"Dark", 1, 0.9, A::dark}, // not a choice: follows the desktop
  };
  for (const auto &c : cases) {
    DesktopSettings desktop;
    desktop.colorScheme = c.scheme;
    desktop.paletteLightness = c.lightness;
    // The message prints 99 or -1 for a value that is absent, numbers that no case uses.
    EXPECT_EQ(resolveAppearance(c.choice, desktop), c.expected)
        << c.choice << " " << c.scheme.value_or(99) << " " << c.lightness.value_or(-1);
  }
}

TEST(Appearance, MotionIsReducedOnlyWhenAnimationsAreOffAndSoundsAreOnUnlessOff) {
  // Settings left untouched must act like both switched on, so a desktop that reports nothing
  // keeps its animations and sounds.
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
