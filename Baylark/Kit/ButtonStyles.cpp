/*
 * Computes each figure a button is drawn with from its style, its state and, for the quieter
 * styles, the appearance. The functions draw nothing and keep nothing, so the same input gives the
 * same look. Primary fills pass through `labelledFill`, so their white label stays readable
 * whatever the tint.
 */
#include "Kit/ButtonStyles.h"

namespace baylark {

// Black in the light appearance, white in the dark one.
const DynamicColor primaryLabel{Rgba::black(0.85f), Rgba::white(0.85f)};

namespace {

constexpr float pressedScale = 0.97f;
// This opacity and the hover brightness below serve both the contrast test in `labelledFill` and
// the drawn button. Keeping them shared means the test covers what is shown.
constexpr float primaryTopOpacity = 0.92f;
constexpr float primaryHoverBrightness = 0.04f;

float pick(bool large, float whenLarge, float otherwise) { return large ? whenLarge : otherwise; }

} // namespace

Rgb labelledFill(Rgb tint) {
  // The test uses the worst case for a white label: the top of the fill is slightly see-through,
  // so the white ground lightens it, and hovering brightens it further. A tint that passes there
  // passes in the darker states too.
  return tonedUntil(tint, {0, 0, 0}, [](Rgb fill) {
    const Rgba top = brightened(Rgba::of(fill, primaryTopOpacity), primaryHoverBrightness);
    return contrastRatio(Palette::onTint, composited(top, {1, 1, 1})) >= legibleContrast;
  });
}

ButtonLook PrimaryButtonStyle::look(ButtonState state) const {
  ButtonLook look;
  look.fontSize = pick(large, 13.5f, 12.5f);
  look.fontWeight = semiboldWeight;
  look.foreground = Rgba::white();
  look.paddingHorizontal = pick(large, 18, 12);
  look.paddingVertical = pick(large, 9, 6);
  look.minHeight = pick(large, 34, 26);
  look.cornerRadius = pick(large, 10, 8);
  // Pressed is tested first, since a pressed button is usually hovered as well: it darkens by 0.06
  // instead of brightening by 0.04.
  look.brightness = state.pressed ? -0.06f : state.hovered ? primaryHoverBrightness : 0.0f;
  // Deepening works on the bare colour, so the tint's own alpha is put back afterwards.
  const Rgba fill = Rgba::of(labelledFill({tint.r, tint.g, tint.b}), tint.a);
  // The brightness is already worked into both fills here, besides being kept in the look.
  look.fillTop = brightened(fill.fadedBy(primaryTopOpacity), look.brightness);
  look.fillBottom = brightened(fill, look.brightness);
  look.borderWidth = 0.5f;
  look.borderColor = Rgba::white(0.22f);
  // A disabled button's shadow still moves on hover, but does not darken.
  look.shadow = {tint.withAlpha(state.hovered && state.enabled ? 0.45f : 0.25f),
                 state.hovered ? 10.0f : 5.0f, state.hovered ? 4.0f : 2.0f};
  // Pressing shrinks the whole button: a height of 34 is drawn at about 33.
  look.scale = state.pressed ? pressedScale : 1;
  look.opacity = state.enabled ? 1 : 0.45f;
  return look;
}

ButtonLook SecondaryButtonStyle::look(ButtonState state, Appearance appearance) const {
  ButtonLook look;
  look.fontSize = pick(large, 13.5f, 12.5f);
  look.fontWeight = mediumWeight;
  look.foreground = primaryLabel.resolved(appearance).fadedBy(0.85f);
  look.paddingHorizontal = pick(large, 16, 11);
  look.paddingVertical = pick(large, 8, 5);
  look.minHeight = pick(large, 34, 26);
  look.cornerRadius = pick(large, 10, 8);
  // Top and bottom share one colour, so the fill is flat; hovering makes the panel more opaque,
  // and pressing shows only in the scale.
  look.fillTop = look.fillBottom = Palette::panel(state.hovered ? 1.0 : 0.75).resolved(appearance);
  look.borderWidth = 1;
  look.borderColor = Palette::hairline.resolved(appearance);
  look.shadow = {Rgba::black(state.hovered ? 0.08f : 0.04f), state.hovered ? 6.0f : 2.0f, 1};
  look.scale = state.pressed ? pressedScale : 1;
  look.opacity = state.enabled ? 1 : 0.4f;
  return look;
}

ButtonLook IconButtonStyle::look(ButtonState state, Appearance appearance) const {
  ButtonLook look;
  look.fontSize = 12;
  look.fontWeight = semiboldWeight;
  // Hovering trades the tint for the label colour, which needs no correction; at rest the tint is
  // made legible for the appearance, with its alpha kept.
  look.foreground = state.hovered
                        ? primaryLabel.resolved(appearance)
                        : Rgba::of(legibleTint({tint.r, tint.g, tint.b}, appearance), tint.a);
  look.fixedSide = 26;
  look.circular = true;
  // At rest the circle is fully transparent, so only the glyph shows.
  look.fillTop = look.fillBottom =
      state.hovered ? Palette::hoverFill.resolved(appearance) : Rgba::black(0);
  look.shadow = {Rgba::black(0), 0, 0};
  // A deeper shrink than on the other styles: 26 points become about 23.
  look.scale = state.pressed ? 0.88f : 1;
  look.opacity = 1;
  return look;
}

} // namespace baylark
