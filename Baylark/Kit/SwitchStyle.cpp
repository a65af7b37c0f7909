/*
 * Computes a switch's geometry and colours from its on, hover and enabled state; hovering alters
 * only the off track, as the tint is used unchanged.
 */
#include "Kit/SwitchStyle.h"

namespace baylark {

namespace {

constexpr float width = 38, height = 22, inset = 2;
const DynamicColor offTrack{Rgba::black(0.1f), Rgba::white(0.16f)};
const DynamicColor offTrackHovered{Rgba::black(0.14f), Rgba::white(0.22f)};

} // namespace

SwitchLook SwitchStyle::look(bool on, ButtonState state, Appearance appearance) const {
  SwitchLook look;
  look.trackWidth = width;
  look.trackHeight = height;
  look.track = on ? tint : (state.hovered ? offTrackHovered : offTrack).resolved(appearance);
  look.knobDiameter = height - 2 * inset;
  // The knob is 22 - 2 * 2 = 18 wide, so its left edge is at 38 - 2 - 18 = 18 when on and at 2
  // when off.
  look.knobX = on ? width - inset - look.knobDiameter : inset;
  look.knob = Rgba::white();
  look.knobShadow = {Rgba::black(0.28f), 1.5f, 0.5f};
  look.opacity = state.enabled ? 1 : 0.5f;
  return look;
}

} // namespace baylark
