#pragma once
#include "Kit/ButtonStyles.h"

namespace baylark {

// Every figure a switch-style toggle is drawn with: a capsule track and a round white knob that
// sits at the trailing end when on.
struct SwitchLook {
  float trackWidth = 0;
  float trackHeight = 0;
  Rgba track;
  float knobDiameter = 0;
  float knobX = 0; // the knob's left edge inside the track
  Rgba knob;
  Shadow knobShadow;
  float opacity = 1;
};

// A switch filled with `tint` while on; a disabled switch (a change under way) is fainter.
struct SwitchStyle {
  Rgba tint;
  SwitchLook look(bool on, ButtonState state, Appearance appearance) const;
};

} // namespace baylark
