/*
 * Settles the light or dark look and two desktop preferences from values that may be absent. The
 * user's choice outranks the desktop, and the desktop's colour scheme outranks its palette.
 */
#include "Kit/Appearance.h"

namespace baylark {

namespace {

constexpr uint32_t portalPrefersDark = 1;
constexpr uint32_t portalPrefersLight = 2;

} // namespace

// For "light" and "dark" the result views the caller's own text, which must outlive it.
std::string_view normalizedAppearanceChoice(std::string_view stored) {
  if (stored == "light" || stored == "dark")
    return stored;
  return "system";
}

Appearance resolveAppearance(std::string_view storedChoice, const DesktopSettings &desktop) {
  const std::string_view choice = normalizedAppearanceChoice(storedChoice);
  if (choice == "light")
    return Appearance::light;
  if (choice == "dark")
    return Appearance::dark;
  // An absent scheme equals neither value, so it falls through to the palette, as does 0.
  if (desktop.colorScheme == portalPrefersDark)
    return Appearance::dark;
  if (desktop.colorScheme == portalPrefersLight)
    return Appearance::light;
  // A lightness of exactly 0.5 counts as light.
  if (desktop.paletteLightness && *desktop.paletteLightness < 0.5)
    return Appearance::dark;
  return Appearance::light;
}

// An absent setting does not equal false, so motion stays on.
bool reducesMotion(const DesktopSettings &desktop) { return desktop.enableAnimations == false; }

bool eventSoundsOn(const DesktopSettings &desktop) { return desktop.eventSounds.value_or(true); }

} // namespace baylark
