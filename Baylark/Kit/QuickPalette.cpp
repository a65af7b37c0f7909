#include "Kit/QuickPalette.h"

#include "Kit/ButtonStyles.h"
#include "Kit/QuickTheme.h"

namespace baylark {

namespace {

Appearance appearanceOf(bool dark) { return dark ? Appearance::dark : Appearance::light; }

} // namespace

QColor toQColor(Rgba c) {
  // Extrapolated mixes may leave 0...1; a colour cannot.
  const auto unit = [](float v) { return std::clamp(v, 0.0f, 1.0f); };
  return QColor::fromRgbF(unit(c.r), unit(c.g), unit(c.b), unit(c.a));
}

Rgba toRgba(const QColor &c) {
  const QColor rgb = c.toRgb();
  return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

Rgb toRgb(const QColor &c) {
  const Rgba rgba = toRgba(c);
  return {rgba.r, rgba.g, rgba.b};
}

std::optional<StorageCategory> categoryNamed(const QString &name) {
  return storageCategoryFromRawValue(name.toStdString());
}

std::optional<Safety> safetyNamed(const QString &name) {
  return safetyFromRawValue(name.toStdString());
}

QuickPalette::QuickPalette(QObject *parent) : QObject(parent) {
  connect(QuickTheme::instance(), &QuickTheme::appearanceChanged, this, &QuickPalette::changed);
}

QColor QuickPalette::resolved(const DynamicColor &color) const {
  return toQColor(color.resolved(QuickTheme::instance()->appearance()));
}

QColor QuickPalette::textPrimary() const { return resolved(primaryLabel); }

QColor QuickPalette::panel(double opacity, bool dark) const {
  return toQColor(Palette::panel(opacity).resolved(appearanceOf(dark)));
}

QColor QuickPalette::categoryTint(const QString &category) const {
  return toQColor(Rgba::opaque(tint(categoryNamed(category).value_or(StorageCategory::other))));
}

QColor QuickPalette::safetyColor(const QString &safety, bool dark) const {
  return toQColor(color(safetyNamed(safety).value_or(Safety::review)).resolved(appearanceOf(dark)));
}

QColor QuickPalette::safetyBackground(const QString &safety, bool dark) const {
  return toQColor(
      background(safetyNamed(safety).value_or(Safety::review)).resolved(appearanceOf(dark)));
}

QColor QuickPalette::mixColor(const QColor &a, const QColor &b, double t) const {
  return toQColor(Rgba::opaque(baylark::mixColor(toRgb(a), toRgb(b), static_cast<float>(t))));
}

QColor QuickPalette::mixTowardWhite(const QColor &c, double t) const {
  return toQColor(Rgba::opaque(baylark::mixTowardWhite(toRgb(c), static_cast<float>(t))));
}

QColor QuickPalette::withAlpha(const QColor &c, double alpha) const {
  return toQColor(toRgba(c).withAlpha(static_cast<float>(alpha)));
}

QColor QuickPalette::shade(double alpha) const {
  return toQColor(Rgba::black(static_cast<float>(alpha)));
}

QColor QuickPalette::brightened(const QColor &c, double amount) const {
  return toQColor(baylark::brightened(toRgba(c), static_cast<float>(amount)));
}

} // namespace baylark
