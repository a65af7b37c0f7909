/*
 * Holds the kit's colours and the arithmetic that keeps text readable on them. grounds()
 * composites canvas, panel, hover and selection colours into opaque backgrounds, leastContrast()
 * finds the worst of them for a colour, and legibleTint() shifts a tint until even that one
 * reaches legibleContrast. Changing a canvas, panel or row fill can therefore change the tints
 * that come out. The safety chips have fixed words and light fills, with the dark fill computed
 * from the words.
 */
#include "Kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace baylark {

// Each entry lists the light variant first and the dark one second; the fourth number is alpha.
const DynamicColor Palette::canvasTop{{0.95f, 0.96f, 0.99f, 1}, {0.13f, 0.135f, 0.16f, 1}};
const DynamicColor Palette::canvasBottom{{0.937f, 0.945f, 0.961f, 1}, {0.105f, 0.105f, 0.118f, 1}};
const DynamicColor Palette::liftShadow{{0.12f, 0.16f, 0.23f, 0.14f}, Rgba::black(0.45f)};
const DynamicColor Palette::hairline{Rgba::black(0.07f), Rgba::white(0.09f)};
const DynamicColor Palette::scrim{Rgba::black(0.3f), Rgba::black(0.5f)};
const DynamicColor Palette::hoverFill{Rgba::black(0.05f), Rgba::white(0.08f)};
// Both reach 4.5:1 on every ground of their appearance, hovered and selected rows too. No
// lighter grey does, so tertiary text reads as secondary; its name keeps what it is.
const DynamicColor Palette::textSecondary{{0.38f, 0.38f, 0.4f, 1}, {0.66f, 0.66f, 0.7f, 1}};
// A copy, placed after its source because statics in one file are initialised from top to bottom.
const DynamicColor Palette::textTertiary = Palette::textSecondary;
const DynamicColor Palette::textDisabled{{0.63f, 0.63f, 0.65f, 1}, {0.45f, 0.45f, 0.49f, 1}};
const DynamicColor Palette::track{{0.898f, 0.906f, 0.922f, 1}, {0.22f, 0.22f, 0.24f, 1}};
const DynamicColor Palette::ink{Rgba::grey(0.13f), Rgba::grey(0.34f)};
const DynamicColor Palette::panelBorder{Rgba::white(0.9f), Rgba::white(0.1f)};
// These reach 4.5:1 on every ground of their appearance, as the text colours do.
const DynamicColor Palette::accentLabel{{0.12f, 0.35f, 0.84f, 1}, {0.47f, 0.66f, 1.0f, 1}};
const DynamicColor Palette::focusRing = Palette::accentLabel;
const DynamicColor Palette::destructiveLabel{{0.76f, 0.1f, 0.19f, 1}, {1.0f, 0.52f, 0.56f, 1}};
const DynamicColor Palette::selectionFill{Rgba::of(blue, 0.16f), Rgba::of(blue, 0.16f)};

DynamicColor Palette::panel(double opacity) {
  // panel(0.88) is 0.93 opaque in dark; the cap keeps panel(1) at 1, since an alpha above 1 would
  // push composited() past the panel's own colour.
  const auto darkAlpha = static_cast<float>(std::min(opacity + 0.05, 1.0));
  return {Rgba::white(static_cast<float>(opacity)), {0.17f, 0.17f, 0.185f, darkAlpha}};
}

Rgb mixTowardWhite(Rgb c, float t) {
  return {c.r + (1 - c.r) * t, c.g + (1 - c.g) * t, c.b + (1 - c.b) * t};
}

Rgb mixColor(Rgb a, Rgb b, float t) {
  return {a.r + (b.r - a.r) * t, a.g + (b.g - a.g) * t, a.b + (b.b - a.b) * t};
}

Rgb scaled(Rgb c, float factor) { return {c.r * factor, c.g * factor, c.b * factor}; }

Rgba brightened(Rgba c, float amount) {
  const auto shift = [amount](float v) { return std::clamp(v + amount, 0.0f, 1.0f); };
  return {shift(c.r), shift(c.g), shift(c.b), c.a};
}

// Alpha is the mixing weight: 0 leaves the ground, 1 gives the top. White at 0.08 over a level of
// 0.13 gives about 0.2.
Rgb composited(Rgba top, Rgb ground) { return mixColor(ground, {top.r, top.g, top.b}, top.a); }

double contrastRatio(Rgb a, Rgb b) {
  const auto luminance = [](Rgb c) {
    const auto linear = [](double v) {
      // Undoes the sRGB curve, as luminance is a sum of linear light; near black the curve is a
      // straight line.
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  // Lighter over darker, so argument order does not matter. The 0.05 also keeps black from
  // dividing by zero: white on black is 1.05 / 0.05 = 21.
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// Two canvas ends, five fills and three row states give 30 colours.
std::vector<Rgb> grounds(Appearance appearance) {
  std::vector<Rgb> out;
  for (const DynamicColor *canvas : {&Palette::canvasTop, &Palette::canvasBottom}) {
    const Rgba end = canvas->resolved(appearance);
    for (const double fill : {0.0, 0.55, 0.78, 0.88, 1.0}) {
      // A fill of 0 skips the panel, because panel(0) would still lay 5 % grey over the canvas in
      // dark.
      const Rgb bare =
          fill > 0 ? composited(Palette::panel(fill).resolved(appearance), {end.r, end.g, end.b})
                   : Rgb{end.r, end.g, end.b};
      out.push_back(bare);
      out.push_back(composited(Palette::hoverFill.resolved(appearance), bare));
      out.push_back(composited(Palette::selectionFill.resolved(appearance), bare));
    }
  }
  return out;
}

namespace {

double leastContrast(Rgb c, const std::vector<Rgb> &on) {
  // Starts at the highest ratio two colours can have, so a ground can only lower it.
  double least = 21;
  for (const Rgb ground : on)
    least = std::min(least, contrastRatio(c, ground));
  return least;
}

} // namespace

double leastContrast(Rgb c, Appearance appearance) { return leastContrast(c, grounds(appearance)); }

Rgb legibleTint(Rgb tint, Appearance appearance) {
  // Built once here, since the search may test up to 100 mixes against the whole list.
  const std::vector<Rgb> on = grounds(appearance);
  const Rgb end = appearance == Appearance::dark ? Rgb{1, 1, 1} : Rgb{0, 0, 0};
  return tonedUntil(tint, end, [&on](Rgb c) { return leastContrast(c, on) >= legibleContrast; });
}

Rgb tint(StorageCategory category) {
  switch (category) {
  case StorageCategory::apps:
    return Palette::blue;
  case StorageCategory::developer:
    return Palette::violet;
  case StorageCategory::ai:
    return Palette::pink;
  case StorageCategory::media:
    return Palette::orange;
  case StorageCategory::documents:
    return Palette::green;
  case StorageCategory::games:
    return Palette::sky;
  case StorageCategory::system:
    return Palette::slate;
  case StorageCategory::caches:
    return Palette::amber;
  case StorageCategory::other:
    break;
  }
  return Palette::silver;
}

namespace {

// A safety's chip: its words in light and in dark, and its fill in light (in dark the fill comes
// from the words).
struct SafetyColors {
  Rgb light;
  Rgb dark;
  Rgb lightFill;
};

SafetyColors safetyColors(Safety safety) {
  switch (safety) {
  case Safety::safe:
    return {{0.06f, 0.44f, 0.26f}, {0.36f, 0.84f, 0.56f}, {0.91f, 0.97f, 0.94f}};
  case Safety::review:
    return {{0.56f, 0.33f, 0.0f}, {1.0f, 0.74f, 0.32f}, {1.0f, 0.96f, 0.88f}};
  case Safety::keep:
    // A value outside the enumeration is coloured like keep, in red.
    break;
  }
  return {{0.71f, 0.14f, 0.21f}, {1.0f, 0.53f, 0.58f}, {0.99f, 0.91f, 0.92f}};
}

} // namespace

DynamicColor color(Safety safety) {
  const SafetyColors colors = safetyColors(safety);
  return {Rgba::opaque(colors.light), Rgba::opaque(colors.dark)};
}

DynamicColor background(Safety safety) {
  constexpr float chipAlpha = 0.16f;
  const SafetyColors colors = safetyColors(safety);
  // In dark the foreground at 16 % over a panel, made opaque: a hovered or selected row under
  // the chip would otherwise lighten it below 4.5:1 for its words.
  const Rgba panel = Palette::panel(1).dark;
  // panel(1) is fully opaque in dark, so its colour alone serves as the ground. For safe, the
  // green component 0.84 at 16 % over 0.17 gives about 0.28.
  const Rgba dark =
      Rgba::opaque(composited(Rgba::of(colors.dark, chipAlpha), {panel.r, panel.g, panel.b}));
  return {Rgba::opaque(colors.lightFill), dark};
}

} // namespace baylark
