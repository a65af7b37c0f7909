#include "Kit/Appearance.h"

namespace baylark {

namespace {

constexpr uint32_t portalPrefersDark = 1;
constexpr uint32_t portalPrefersLight = 2;

} // namespace

std::string_view rawValue(AppearanceChoice choice) {
  switch (choice) {
  case AppearanceChoice::system:
    break;
  case AppearanceChoice::light:
    return "light";
  case AppearanceChoice::dark:
    return "dark";
  }
  return "system";
}

std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw) {
  for (const AppearanceChoice choice : allAppearanceChoices)
    if (rawValue(choice) == raw)
      return choice;
  return std::nullopt;
}

AppearanceChoice storedAppearanceChoice(std::string_view stored) {
  return appearanceChoiceFromRawValue(stored).value_or(AppearanceChoice::system);
}

Appearance resolveAppearance(AppearanceChoice choice, const DesktopSettings &desktop) {
  if (choice == AppearanceChoice::light)
    return Appearance::light;
  if (choice == AppearanceChoice::dark)
    return Appearance::dark;
  if (desktop.colorScheme == portalPrefersDark)
    return Appearance::dark;
  if (desktop.colorScheme == portalPrefersLight)
    return Appearance::light;
  if (desktop.paletteLightness && *desktop.paletteLightness < 0.5)
    return Appearance::dark;
  return Appearance::light;
}

bool reducesMotion(const DesktopSettings &desktop) { return desktop.enableAnimations == false; }

bool eventSoundsOn(const DesktopSettings &desktop) { return desktop.eventSounds.value_or(true); }

} // namespace baylark
