#pragma once
#include <optional>
#include <vector>

#include "Categorizer.h"
#include "Rule.h"

namespace baylark {

// sRGB components in 0...1, as the views compute with them.
struct Rgb {
  float r = 0, g = 0, b = 0;
  bool operator==(const Rgb &) const = default;
};

struct Rgba {
  float r = 0, g = 0, b = 0, a = 1;
  bool operator==(const Rgba &) const = default;
  static Rgba opaque(Rgb c) { return {c.r, c.g, c.b, 1}; }
  static Rgba of(Rgb c, float alpha) { return {c.r, c.g, c.b, alpha}; }
  static Rgba white(float alpha = 1) { return {1, 1, 1, alpha}; }
  static Rgba black(float alpha = 1) { return {0, 0, 0, alpha}; }
  static Rgba grey(float level) { return {level, level, level, 1}; }
  Rgba withAlpha(float alpha) const { return {r, g, b, alpha}; }
  // Multiplies the colour's own alpha, as a view's opacity does.
  Rgba fadedBy(float opacity) const { return {r, g, b, a * opacity}; }
};

enum class Appearance { light, dark };

// Picks the variant for the appearance a view draws in; no appearance at all draws light.
template <class T>
const T &resolveAppearanceColor(std::optional<Appearance> appearance, const T &light,
                                const T &dark) {
  return appearance == Appearance::dark ? dark : light;
}

// A colour with a light and a dark variant, resolved when it is drawn.
struct DynamicColor {
  Rgba light;
  Rgba dark;
  Rgba resolved(std::optional<Appearance> appearance) const {
    return resolveAppearanceColor(appearance, light, dark);
  }
  bool operator==(const DynamicColor &) const = default;
};

// The named colours of every screen. A view takes its colours from here (in QML through the
// kit's Colors), never from a literal of its own.
struct Palette {
  // The hues of the brand: the storage categories' tints, the home ring's and the scanning
  // ring's gradients, the sidebar's and the welcome screen's badges. The same in light and dark.
  static constexpr Rgb blue{0.31f, 0.55f, 0.99f};
  static constexpr Rgb violet{0.55f, 0.49f, 0.96f};
  static constexpr Rgb pink{0.96f, 0.45f, 0.71f};
  static constexpr Rgb orange{0.98f, 0.62f, 0.24f};
  static constexpr Rgb green{0.18f, 0.75f, 0.61f};
  static constexpr Rgb sky{0.2f, 0.71f, 0.86f};
  static constexpr Rgb amber{0.96f, 0.77f, 0.26f};
  static constexpr Rgb slate{0.6f, 0.64f, 0.7f};
  static constexpr Rgb steel{0.45f, 0.5f, 0.58f};
  static constexpr Rgb silver{0.7f, 0.74f, 0.8f};
  // The prominent buttons, links and the default primary tint.
  static constexpr Rgb accent{0.25f, 0.47f, 0.98f};
  // A destructive action's label.
  static constexpr Rgb destructive{0.843f, 0.149f, 0.239f};
  // Text and glyphs drawn on a coloured badge or gradient.
  static constexpr Rgb onTint{1, 1, 1};
  // The fill of the selected sidebar row.
  static const DynamicColor selectionFill;

  static const DynamicColor canvasTop;
  static const DynamicColor canvasBottom;
  static const DynamicColor liftShadow;
  static const DynamicColor hairline;
  // Over the window while a modal question or sheet shows: everything beneath, panels included,
  // steps back.
  static const DynamicColor scrim;
  static const DynamicColor hoverFill;
  static const DynamicColor textSecondary;
  static const DynamicColor textTertiary;
  // The words of a disabled control: faded, as a control no one can use may be.
  static const DynamicColor textDisabled;
  static const DynamicColor track;
  static const DynamicColor ink;
  // The inner border of a floating panel.
  static const DynamicColor panelBorder;
  // The accent's words and glyphs where they stand on a ground of the window (links, a quiet
  // action, the chosen settings tab): deeper in light, lighter in dark, so they read.
  static const DynamicColor accentLabel;
  // The keyboard focus ring drawn around the focused control.
  static const DynamicColor focusRing;
  // A destructive action's words where they stand on the canvas, a panel or a quiet button.
  static const DynamicColor destructiveLabel;

  // White at `opacity` in light; a dark grey, a little more opaque, in dark.
  static DynamicColor panel(double opacity);
};

// c + (1 - c) * t per component; not clamped.
Rgb mixTowardWhite(Rgb c, float t);
// a + (b - a) * t per component; not clamped.
Rgb mixColor(Rgb a, Rgb b, float t);
// Each component times `factor`; not clamped.
Rgb scaled(Rgb c, float factor);
// Adds `amount` to each colour component, clamped to 0...1, as a brightness adjustment does.
Rgba brightened(Rgba c, float amount);

// `top` drawn over the opaque `ground`.
Rgb composited(Rgba top, Rgb ground);
// WCAG's contrast ratio of two opaque colours: 1 (none) to 21 (black on white).
double contrastRatio(Rgb a, Rgb b);
// The least WCAG asks of text and controls against their ground.
inline constexpr double legibleContrast = 4.5;
// `c` mixed toward `end` (black deepens it and keeps its hue, white lightens it) in steps of
// 1 % until `reads` holds for it; `c` itself when it already does.
template <class Reads> Rgb tonedUntil(Rgb c, Rgb end, Reads reads) {
  for (int percent = 0; percent < 100; ++percent) {
    const Rgb toned = mixColor(c, end, static_cast<float>(percent) / 100);
    if (reads(toned))
      return toned;
  }
  return end;
}
// The grounds that text and controls stand on in `appearance`: the canvas's top and bottom,
// each bare and under the fills of the sidebar (0.55), a floating panel (0.78), a card (0.88)
// and a field (1), and each of those bare, under a hovered row and under a selected row.
std::vector<Rgb> grounds(Appearance appearance);
// The least contrast of `c` on `grounds(appearance)`.
double leastContrast(Rgb c, Appearance appearance);
// `tint` as the colour of words or a control's glyph in `appearance`: the tint where it reaches
// 4.5:1 on every ground, else deepened (light) or lightened (dark) until it does.
Rgb legibleTint(Rgb tint, Appearance appearance);

// The base colour of a storage category; the same in light and dark.
Rgb tint(StorageCategory category);

// A verdict's foreground colour and its chip background.
DynamicColor color(Safety safety);
DynamicColor background(Safety safety);

} // namespace baylark
