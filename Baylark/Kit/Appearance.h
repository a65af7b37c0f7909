#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Kit/Palette.h"

namespace baylark {

// The user's choice of appearance; "system" follows the desktop.
enum class AppearanceChoice { system, light, dark };
inline constexpr std::array<AppearanceChoice, 3> allAppearanceChoices{
    AppearanceChoice::system, AppearanceChoice::light, AppearanceChoice::dark};

std::string_view rawValue(AppearanceChoice choice);
// Exact raw values only.
std::optional<AppearanceChoice> appearanceChoiceFromRawValue(std::string_view raw);
// A stored preference: anything but the three raw values reads as system.
AppearanceChoice storedAppearanceChoice(std::string_view stored);

// What the desktop tells about itself, each part absent when it cannot be read.
struct DesktopSettings {
  // The desktop portal's org.freedesktop.appearance color-scheme: 0 no preference, 1 dark,
  // 2 light.
  std::optional<uint32_t> colorScheme;
  // The window colour's lightness in the toolkit's own palette, 0...1.
  std::optional<double> paletteLightness;
  std::optional<bool> enableAnimations;
  std::optional<bool> eventSounds;
};

// The appearance a choice draws in: light and dark are fixed; system takes the desktop's
// colour scheme, else the palette's lightness, else light.
Appearance resolveAppearance(AppearanceChoice choice, const DesktopSettings &desktop);
// Reduce motion when the desktop turned animations off.
bool reducesMotion(const DesktopSettings &desktop);
// Interface sounds are on unless the desktop says they are off.
bool eventSoundsOn(const DesktopSettings &desktop);

} // namespace baylark
