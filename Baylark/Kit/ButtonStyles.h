#pragma once
#include "Kit/Palette.h"

namespace baylark {

// What a button shows depends on these three, and on its style's own fields.
struct ButtonState {
  bool enabled = true;
  bool hovered = false;
  bool pressed = false;
};

// A shadow straight below its shape (no horizontal offset).
struct Shadow {
  Rgba color;
  float radius = 0;
  float offsetY = 0;
  bool operator==(const Shadow &) const = default;
};

// Font weights on the usual 100...900 scale.
inline constexpr int mediumWeight = 500;
inline constexpr int semiboldWeight = 600;

// Every figure a styled button is drawn with; scale is about the centre.
struct ButtonLook {
  float fontSize = 0;
  int fontWeight = 0;
  Rgba foreground;
  float paddingHorizontal = 0;
  float paddingVertical = 0;
  float minHeight = 0;
  float fixedSide = 0; // a square frame of this side when above 0
  float cornerRadius = 0;
  bool circular = false;
  Rgba fillTop;
  Rgba fillBottom;
  float borderWidth = 0;
  Rgba borderColor;
  Shadow shadow;
  float brightness = 0;
  float scale = 1;
  float opacity = 1;
};

// The platform's primary label colour, which the quieter styles draw their text in.
extern const DynamicColor primaryLabel;

// The fill of a control in `tint` that carries a white label (`Palette::onTint`): the tint,
// deepened until the label reaches 4.5:1 on the primary button's lightest point (its top,
// hovered, over a white ground), so a flat fill of it reads too.
Rgb labelledFill(Rgb tint);

// A filled button in `tint`, its fill deepened by `labelledFill`; the prominent action of a
// screen.
struct PrimaryButtonStyle {
  Rgba tint;
  bool large = false;
  ButtonLook look(ButtonState state) const;
};

// A quiet button on the panel colour.
struct SecondaryButtonStyle {
  bool large = false;
  ButtonLook look(ButtonState state, Appearance appearance) const;
};

// A round 26-point icon button, its glyph in the tint made legible (`legibleTint`); it has no
// disabled look of its own.
struct IconButtonStyle {
  Rgba tint;
  ButtonLook look(ButtonState state, Appearance appearance) const;
};

} // namespace baylark
