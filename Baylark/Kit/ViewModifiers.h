#pragma once
#include "Kit/ButtonStyles.h"
#include <vector>

namespace baylark {

// The slight lift of a card under the pointer.
struct HoverLiftLook {
  float scale = 1;
  Shadow shadow;
};
HoverLiftLook hoverLift(bool hovered, bool reduceMotion, Appearance appearance);

// An item of a list fading and sliding in after its predecessors.
struct StaggeredAppearLook {
  float opacity = 0;
  float offsetY = 0; // downward
  double delay = 0;  // seconds before the standard spring starts
};
StaggeredAppearLook staggeredAppear(int index, bool shown, bool reduceMotion);

// The background, border and lift of a card.
struct CardLook {
  Rgba fill;
  float borderWidth = 1;
  Rgba borderColor;
  HoverLiftLook lift;
};
CardLook card(bool hovered, bool reduceMotion, Appearance appearance);

// A panel that floats above the window: a translucent fill over the thick material, a light
// inner border and two shadows, a wide one and a close one.
struct FloatingPanelLook {
  Rgba fill;
  Rgba material;
  float borderWidth = 1;
  Rgba borderColor;
  Shadow wideShadow;
  Shadow closeShadow;
};
FloatingPanelLook floatingPanel(Appearance appearance);

// The ring around the control that has the keyboard focus, drawn `offset` points outside its
// frame; its colour reaches 4.5:1 against the canvas and the panels.
struct FocusRingLook {
  Rgba color;
  float width = 2;
  float offset = 3;
};
FocusRingLook focusRing(Appearance appearance);

// The narrowest width, at most `maxWidth`, at which words of these advances (`space` between two)
// wrap into as few lines as at `maxWidth`: a short paragraph's lines come out even and its last
// words never stand alone on a line. `maxWidth` when the words fit on one line.
double balancedLineWidth(const std::vector<double> &words, double space, double maxWidth);

} // namespace baylark
