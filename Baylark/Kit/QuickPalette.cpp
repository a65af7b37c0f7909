/*
 * Converts between the kit's colour types and Qt's, builds the palette for the controls Qt draws,
 * and serves colours to QML. Named colours that depend on the appearance are resolved against the
 * theme when they are read, and the theme's signal is passed on as `changed` so that bindings read
 * them again. The invokable functions work from their arguments alone. Colours return to Qt
 * through toQColor, which keeps the components in range.
 */
#include "Kit/QuickPalette.h"

#include <QGuiApplication>
#include <QMetaEnum>
#include <cctype>
#include <cmath>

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

QFont systemFont(double pixelSize, QFont::Weight weight) {
  QFont font = QGuiApplication::font();
  // QFont does not accept a pixel size of zero or less, so 0.3, which rounds to 0, is raised to 1;
  // 12.6 gives 13.
  font.setPixelSize(std::max(1, int(std::lround(pixelSize))));
  font.setWeight(weight);
  return font;
}

Rgba toRgba(const QColor &c) {
  // A colour specified as HSV, HSL or CMYK is brought to RGB once, before its components are read.
  const QColor rgb = c.toRgb();
  return {rgb.redF(), rgb.greenF(), rgb.blueF(), rgb.alphaF()};
}

// The alpha is lost here. Callers that wrap the result in Rgba::opaque, such as mixColor and
// labelledFill, therefore return an opaque colour even for translucent input.
Rgb toRgb(const QColor &c) {
  const Rgba rgba = toRgba(c);
  return {rgba.r, rgba.g, rgba.b};
}

QPalette applicationPalette(Appearance appearance) {
  const bool dark = appearance == Appearance::dark;
  const auto of = [&](const DynamicColor &color) { return toQColor(color.resolved(appearance)); };
  const QColor window = of(Palette::canvasTop);
  const QColor text = of(primaryLabel);
  const QColor base = dark ? QColor::fromRgbF(0.17f, 0.17f, 0.185f) : QColor(Qt::white);
  const QColor button = dark ? QColor::fromRgbF(0.22f, 0.22f, 0.24f) : window.darker(104);
  // This constructor derives a full set of roles from the two colours; the calls below replace
  // those that need the kit's own.
  QPalette palette(button, window);
  palette.setColor(QPalette::WindowText, text);
  palette.setColor(QPalette::Base, base);
  // lighter(115) multiplies the colour's HSV value by 1.15, so the dark base's 0.185 becomes about
  // 0.213 and alternate rows stand out slightly.
  palette.setColor(QPalette::AlternateBase, dark ? base.lighter(115) : window);
  palette.setColor(QPalette::Text, text);
  palette.setColor(QPalette::ButtonText, text);
  palette.setColor(QPalette::BrightText, toQColor(Rgba::opaque(Palette::onTint)));
  palette.setColor(QPalette::PlaceholderText, of(Palette::textTertiary));
  palette.setColor(QPalette::ToolTipBase, base);
  palette.setColor(QPalette::ToolTipText, text);
  // Selected text is drawn on this in onTint, so the accent passes through labelledFill first,
  // like the fill of a control with a label.
  palette.setColor(QPalette::Highlight, toQColor(Rgba::opaque(labelledFill(Palette::accent))));
  palette.setColor(QPalette::HighlightedText, toQColor(Rgba::opaque(Palette::onTint)));
  palette.setColor(QPalette::Link, of(Palette::accentLabel));
  // This has to come after the calls above: setColor without a group sets the role for every
  // group, Disabled included, and would overwrite these.
  for (const auto role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText})
    palette.setColor(QPalette::Disabled, role, of(Palette::textDisabled));
  return palette;
}

std::optional<StorageCategory> categoryNamed(const QString &name) {
  // An unknown name gives an empty optional, which leaves the fallback to the caller.
  return storageCategoryFromRawValue(name.toStdString());
}

std::optional<Safety> safetyNamed(const QString &name) {
  return safetyFromRawValue(name.toStdString());
}

QuickPalette::QuickPalette(QObject *parent) : QObject(parent) {
  // Connects signal to signal. One `changed` serves all the properties that notify, so a switch of
  // appearance refreshes them together.
  connect(QuickTheme::instance(), &QuickTheme::appearanceChanged, this, &QuickPalette::changed);
}

QColor QuickPalette::resolved(const DynamicColor &color) const {
  return toQColor(color.resolved(QuickTheme::instance()->appearance()));
}

QColor QuickPalette::textPrimary() const { return resolved(primaryLabel); }

QColor QuickPalette::panel(double opacity, bool dark) const {
  return toQColor(Palette::panel(opacity).resolved(appearanceOf(dark)));
}

QColor QuickPalette::controls(const QString &role, bool dark) const {
  QByteArray key = role.toLatin1();
  // Roles arrive with a small first letter but the enum's keys have a capital: "buttonText"
  // becomes "ButtonText". The cast to unsigned char is needed because toupper is undefined for
  // negative values.
  if (!key.isEmpty())
    key[0] = static_cast<char>(std::toupper(static_cast<unsigned char>(key[0])));
  bool known = false;
  const int value = QMetaEnum::fromType<QPalette::ColorRole>().keyToValue(key.constData(), &known);
  // An unknown role, or an empty one, gives an invalid QColor and not a default from the palette.
  if (!known)
    return {};
  return applicationPalette(appearanceOf(dark)).color(static_cast<QPalette::ColorRole>(value));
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

QColor QuickPalette::labelledFill(const QColor &tint) const {
  return toQColor(Rgba::opaque(baylark::labelledFill(toRgb(tint))));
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
  // Uses toRgba, so the alpha is handed on with the colour, where the mixes above drop it.
  return toQColor(baylark::brightened(toRgba(c), static_cast<float>(amount)));
}

} // namespace baylark
