#include "Kit/ViewModifiers.h"

#include "Kit/Motion.h"

#include <algorithm>

namespace baylark {

namespace {

constexpr float staggerDistance = 10;

// The lines a greedy wrap at `width` gives; a word wider than that takes a line of its own.
int wrappedLines(const std::vector<double> &words, double space, double width) {
  int lines = 0;
  double line = 0;
  for (const double word : words) {
    if (lines == 0 || line + space + word > width) {
      ++lines;
      line = word;
    } else {
      line += space + word;
    }
  }
  return lines;
}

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

double balancedLineWidth(const std::vector<double> &words, double space, double maxWidth) {
  const int lines = wrappedLines(words, space, maxWidth);
  double low = 0;
  for (const double word : words)
    low = std::max(low, word);
  if (lines <= 1 || low >= maxWidth)
    return maxWidth;
  // Fewer points never give fewer lines: halve the range until half a point is left.
  double high = maxWidth;
  while (high - low > 0.5) {
    const double middle = (low + high) / 2;
    (wrappedLines(words, space, middle) <= lines ? high : low) = middle;
  }
  return high;
}

} // namespace baylark
