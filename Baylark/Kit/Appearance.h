#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "Kit/Palette.h"

namespace baylark {

// The stored appearance preference as one of "system", "light" and "dark": any other text
// reads as "system". (The preference's own type lives with the application's Prefs; the kit
// takes the stored text.)
std::string_view normalizedAppearanceChoice(std::string_view stored);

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

// The appearance a stored choice draws in: "light" and "dark" are fixed; anything else follows
// the desktop's colour scheme, else the palette's lightness, else light.
Appearance resolveAppearance(std::string_view storedChoice, const DesktopSettings &desktop);
// Reduce motion when the desktop turned animations off.
bool reducesMotion(const DesktopSettings &desktop);
// Interface sounds are on unless the desktop says they are off.
bool eventSoundsOn(const DesktopSettings &desktop);

} // namespace baylark
