#include "Kit/Palette.h"

#include <algorithm>
#include <cmath>

namespace baylark {

const DynamicColor Palette::canvasTop{{0.95f, 0.96f, 0.99f, 1}, {0.13f, 0.135f, 0.16f, 1}};
const DynamicColor Palette::canvasBottom{{0.937f, 0.945f, 0.961f, 1}, {0.105f, 0.105f, 0.118f, 1}};
const DynamicColor Palette::liftShadow{{0.12f, 0.16f, 0.23f, 0.14f}, Rgba::black(0.45f)};
const DynamicColor Palette::hairline{Rgba::black(0.07f), Rgba::white(0.09f)};
const DynamicColor Palette::hoverFill{Rgba::black(0.05f), Rgba::white(0.08f)};
const DynamicColor Palette::textSecondary{{0.43f, 0.43f, 0.45f, 1}, {0.63f, 0.63f, 0.67f, 1}};
const DynamicColor Palette::textTertiary{{0.63f, 0.63f, 0.65f, 1}, {0.45f, 0.45f, 0.49f, 1}};
const DynamicColor Palette::track{{0.898f, 0.906f, 0.922f, 1}, {0.22f, 0.22f, 0.24f, 1}};
const DynamicColor Palette::ink{Rgba::grey(0.13f), Rgba::grey(0.34f)};
const DynamicColor Palette::panelBorder{Rgba::white(0.9f), Rgba::white(0.1f)};
// Both reach 4.5:1 against the canvas and the panels of their appearance.
const DynamicColor Palette::focusRing{{0.13f, 0.36f, 0.86f, 1}, {0.45f, 0.65f, 1.0f, 1}};
const DynamicColor Palette::destructiveLabel{{0.78f, 0.11f, 0.2f, 1}, {1.0f, 0.52f, 0.56f, 1}};
const DynamicColor Palette::selectionFill{Rgba::of(blue, 0.16f), Rgba::of(blue, 0.16f)};

DynamicColor Palette::panel(double opacity) {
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

Rgb composited(Rgba top, Rgb ground) { return mixColor(ground, {top.r, top.g, top.b}, top.a); }

double contrastRatio(Rgb a, Rgb b) {
  const auto luminance = [](Rgb c) {
    const auto linear = [](double v) {
      return v <= 0.04045 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(c.r) + 0.7152 * linear(c.g) + 0.0722 * linear(c.b);
  };
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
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

Rgb darkForeground(Safety safety) {
  switch (safety) {
  case Safety::safe:
    return {0.36f, 0.84f, 0.56f};
  case Safety::review:
    return {1.0f, 0.74f, 0.32f};
  case Safety::keep:
    break;
  }
  return {1.0f, 0.5f, 0.55f};
}

} // namespace

DynamicColor color(Safety safety) {
  switch (safety) {
  case Safety::safe:
    return {{0.07f, 0.5f, 0.29f, 1}, Rgba::opaque(darkForeground(safety))};
  case Safety::review:
    return {{0.6f, 0.36f, 0.0f, 1}, Rgba::opaque(darkForeground(safety))};
  case Safety::keep:
    break;
  }
  return {{0.71f, 0.14f, 0.21f, 1}, Rgba::opaque(darkForeground(safety))};
}

DynamicColor background(Safety safety) {
  constexpr float chipAlpha = 0.16f;
  const Rgba dark = Rgba::of(darkForeground(safety), chipAlpha);
  switch (safety) {
  case Safety::safe:
    return {{0.91f, 0.97f, 0.94f, 1}, dark};
  case Safety::review:
    return {{1.0f, 0.96f, 0.88f, 1}, dark};
  case Safety::keep:
    break;
  }
  return {{0.99f, 0.91f, 0.92f, 1}, dark};
}

} // namespace baylark
