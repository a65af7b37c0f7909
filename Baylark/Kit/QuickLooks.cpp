/*
 * Turns the look structs computed by the plain C++ styles into maps that QML can bind to. The maps
 * are built afresh from the arguments and nothing is kept between calls, so a binding must pass in
 * all the state that its look depends on. Colours enter through toRgba or toRgb and leave through
 * toQColor, and shadows are flattened by addShadow. Only balancedWidth differs: it measures text
 * and returns a single number.
 */
#include "Kit/QuickLooks.h"

#include <QFontMetricsF>
#include <algorithm>

#include "Kit/IconBadge.h"
#include "Kit/QuickPalette.h"
#include "Kit/SwitchStyle.h"
#include "Kit/ViewModifiers.h"

namespace baylark {

namespace {

Appearance appearanceOf(bool dark) { return dark ? Appearance::dark : Appearance::light; }

// Flattens a shadow into three keys that start with `name`: "knobShadow" gives knobShadowColor,
// knobShadowRadius and knobShadowOffsetY. The prefix lets one map hold two shadows, as the
// floating panel and the icon badge do, without one overwriting the other.
void addShadow(QVariantMap &map, const QString &name, const Shadow &shadow) {
  map[name + "Color"] = toQColor(shadow.color);
  map[name + "Radius"] = shadow.radius;
  map[name + "OffsetY"] = shadow.offsetY;
}

// The keys are what QML reads by name. A key renamed here becomes undefined in a binding that
// still uses the old one, and the C++ compiler cannot notice.
QVariantMap toMap(const ButtonLook &look) {
  QVariantMap map{
      {"fontSize", look.fontSize},
      {"fontWeight", look.fontWeight},
      {"foreground", toQColor(look.foreground)},
      {"paddingHorizontal", look.paddingHorizontal},
      {"paddingVertical", look.paddingVertical},
      {"minHeight", look.minHeight},
      {"fixedSide", look.fixedSide},
      {"cornerRadius", look.cornerRadius},
      {"circular", look.circular},
      {"fillTop", toQColor(look.fillTop)},
      {"fillBottom", toQColor(look.fillBottom)},
      {"borderWidth", look.borderWidth},
      {"borderColor", toQColor(look.borderColor)},
      {"brightness", look.brightness},
      {"scale", look.scale},
      {"opacity", look.opacity},
  };
  addShadow(map, "shadow", look.shadow);
  return map;
}

QVariantMap toMap(const HoverLiftLook &look) {
  QVariantMap map{{"scale", look.scale}};
  addShadow(map, "shadow", look.shadow);
  return map;
}

} // namespace

QVariantMap QuickLooks::primaryButton(const QColor &tint, bool large, bool enabled, bool hovered,
                                      bool pressed) const {
  // This look takes no appearance, so unlike the other buttons it has no `dark` argument and comes
  // out the same in light and dark.
  return toMap(PrimaryButtonStyle{toRgba(tint), large}.look({enabled, hovered, pressed}));
}

QVariantMap QuickLooks::secondaryButton(bool large, bool enabled, bool hovered, bool pressed,
                                        bool dark) const {
  return toMap(SecondaryButtonStyle{large}.look({enabled, hovered, pressed}, appearanceOf(dark)));
}

QVariantMap QuickLooks::iconButton(const QColor &tint, bool hovered, bool pressed,
                                   bool dark) const {
  // The state's first field is enabled. It is fixed to true because this call has no such
  // argument, so a caller that disables an icon button must show that itself.
  return toMap(IconButtonStyle{toRgba(tint)}.look({true, hovered, pressed}, appearanceOf(dark)));
}

QVariantMap QuickLooks::hoverLift(bool hovered, bool reduceMotion, bool dark) const {
  // The namespace is needed: inside this method the bare name finds the member, which hides the
  // free function. The same holds for the other calls written with baylark:: below.
  return toMap(baylark::hoverLift(hovered, reduceMotion, appearanceOf(dark)));
}

QVariantMap QuickLooks::staggeredAppear(int index, bool shown, bool reduceMotion) const {
  const StaggeredAppearLook look = baylark::staggeredAppear(index, shown, reduceMotion);
  // The delay goes from seconds to whole milliseconds. The cast cuts off the fraction, so adding
  // 0.5 first rounds to the nearest for delays of zero or more: 0.0456 s becomes 46.1 and then 46.
  return {{"opacity", look.opacity},
          {"offsetY", look.offsetY},
          {"delay", static_cast<int>(look.delay * 1000 + 0.5)}};
}

QVariantMap QuickLooks::card(bool hovered, bool reduceMotion, bool dark) const {
  const CardLook look = baylark::card(hovered, reduceMotion, appearanceOf(dark));
  // Starts from the lift's map, so a card carries the scale and shadow keys of hoverLift beside
  // its own fill and border.
  QVariantMap map = toMap(look.lift);
  map["fill"] = toQColor(look.fill);
  map["borderWidth"] = look.borderWidth;
  map["borderColor"] = toQColor(look.borderColor);
  return map;
}

QVariantMap QuickLooks::floatingPanel(bool dark) const {
  const FloatingPanelLook look = baylark::floatingPanel(appearanceOf(dark));
  QVariantMap map{{"fill", toQColor(look.fill)},
                  {"material", toQColor(look.material)},
                  {"borderWidth", look.borderWidth},
                  {"borderColor", toQColor(look.borderColor)}};
  addShadow(map, "wideShadow", look.wideShadow);
  addShadow(map, "closeShadow", look.closeShadow);
  return map;
}

QVariantMap QuickLooks::focusRing(bool dark) const {
  const FocusRingLook look = baylark::focusRing(appearanceOf(dark));
  return {{"color", toQColor(look.color)}, {"width", look.width}, {"offset", look.offset}};
}

QVariantMap QuickLooks::iconBadge(const QColor &base, double size) const {
  // toRgb drops the alpha of `base`, so a translucent colour gives the same badge as its opaque
  // form.
  const IconBadgeLook look = baylark::iconBadge(toRgb(base), static_cast<float>(size));
  QVariantMap map{
      {"side", look.side},
      {"cornerRadius", look.cornerRadius},
      {"tileTop", toQColor(look.tileTop)},
      {"tileBottom", toQColor(look.tileBottom)},
      {"glossInset", look.glossInset},
      {"glossTop", toQColor(look.glossTop)},
      {"edgeWidth", look.edgeWidth},
      {"edgeTop", toQColor(look.edgeTop)},
      {"edgeBottom", toQColor(look.edgeBottom)},
      {"symbolSize", look.symbolSize},
      {"symbolWeight", look.symbolWeight},
      {"symbolColor", toQColor(look.symbolColor)},
  };
  addShadow(map, "symbolShadow", look.symbolShadow);
  addShadow(map, "shadow", look.shadow);
  return map;
}

QVariantMap QuickLooks::switchToggle(const QColor &tint, bool on, bool enabled, bool hovered,
                                     bool pressed, bool dark) const {
  const SwitchLook look =
      SwitchStyle{toRgba(tint)}.look(on, {enabled, hovered, pressed}, appearanceOf(dark));
  QVariantMap map{{"trackWidth", look.trackWidth}, {"trackHeight", look.trackHeight},
                  {"track", toQColor(look.track)}, {"knobDiameter", look.knobDiameter},
                  {"knobX", look.knobX},           {"knob", toQColor(look.knob)},
                  {"opacity", look.opacity}};
  addShadow(map, "knobShadow", look.knobShadow);
  return map;
}

double QuickLooks::balancedWidth(const QString &text, const QFont &font, double maxWidth) const {
  const QFontMetricsF metrics(font);
  std::vector<double> words;
  // Runs of spaces yield no empty words, so they count as one space in the sum. Only the plain
  // space splits; other whitespace stays inside a word.
  for (const QString &word : text.split(QLatin1Char(' '), Qt::SkipEmptyParts))
    words.push_back(metrics.horizontalAdvance(word));
  // Words and the space are measured in the same font, so the widths add up in one unit. With a
  // maxWidth of 200, a balanced width of 180 is returned as 182, while 199 gives 200 and not 201.
  const double width =
      balancedLineWidth(words, metrics.horizontalAdvance(QLatin1Char(' ')), maxWidth);
  // The text's own layout may round a line a point wider than these advances add up to.
  return std::min(maxWidth, width + 2);
}

} // namespace baylark
