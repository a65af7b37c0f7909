#include "Kit/ViewModifiers.h"

#include "Kit/Motion.h"

namespace baylark {

namespace {

constexpr float staggerDistance = 10;

} // namespace

HoverLiftLook hoverLift(bool hovered, bool reduceMotion, Appearance appearance) {
  const Rgba shadow = Palette::liftShadow.resolved(appearance);
  return {hovered && !reduceMotion ? 1.006f : 1.0f,
          {shadow.fadedBy(hovered ? 0.55f : 0.3f), hovered ? 16.0f : 8.0f, hovered ? 6.0f : 3.0f}};
}

StaggeredAppearLook staggeredAppear(int index, bool shown, bool reduceMotion) {
  return {shown ? 1.0f : 0.0f, shown || reduceMotion ? 0.0f : staggerDistance,
          Motion::staggerDelay(index)};
}

CardLook card(bool hovered, bool reduceMotion, Appearance appearance) {
  return {Palette::panel(0.88).resolved(appearance), 1, Palette::hairline.resolved(appearance),
          hoverLift(hovered, reduceMotion, appearance)};
}

FloatingPanelLook floatingPanel(Appearance appearance) {
  const Rgba shadow = Palette::liftShadow.resolved(appearance);
  // Nothing blurs what lies behind a panel here: the canvas colour, nearly opaque, stands in for
  // the thick material, so the map's labels do not read through.
  return {Palette::panel(0.78).resolved(appearance),
          Palette::canvasTop.resolved(appearance).withAlpha(0.94f),
          1,
          Palette::panelBorder.resolved(appearance),
          {shadow, 24, 10},
          {shadow.fadedBy(0.4f), 3, 1}};
}

FocusRingLook focusRing(Appearance appearance) {
  return {Palette::focusRing.resolved(appearance), 2, 3};
}

} // namespace baylark
