/*
 * Works out how a cell's name and size are written: a leaf's text colour follows the luminance of
 * its shaded colour, while boxes and font sizes follow the cell's rectangle, kind and depth. It is
 * pure calculation with no stored state.
 */
#include "TreemapLabels.h"

#include <algorithm>
#include <cmath>

#include "TreemapRenderer.h"

namespace baylark {

float luminance(Rgb c) { return 0.2126f * c.r + 0.7152f * c.g + 0.0722f * c.b; }

std::array<ShadowSample, 5> labelShadowSamples() {
  const float r = LabelShadow::blur / 2;
  const float y = LabelShadow::offsetY;
  // With opacity 0.18 and n = 5, each copy gets 1 - 0.82^(1/5), about 0.039.
  const auto n = float(std::tuple_size_v<std::array<ShadowSample, 5>>);
  // n copies of opacity a over each other give 1 - (1 - a)^n.
  const float a = 1 - std::pow(1 - LabelShadow::opacity, 1 / n);
  return {{{0, y, a}, {-r, y, a}, {r, y, a}, {0, y - r, a}, {0, y + r, a}}};
}

LeafLabelColor labelColorForLuminance(float luminance) {
  if (luminance <= labelLuminanceLimit)
    return {Rgba::white(), 0.88f, true};
  return {Rgba::grey(0.16f), 0.65f, false};
}

LeafLabelColor leafLabelColor(std::optional<Color3> base, int depth, bool dark) {
  const Rgb color = base ? Rgb{base->red, base->green, base->blue} : missingCellColor;
  // Shading comes first because the text lies on the shaded colour, not on the base tint.
  return labelColorForLuminance(luminance(shadeLeaf(color, depth, dark)));
}

LabelLayout labelLayout(const TreemapCell &cell) {
  const TreemapRect &r = cell.rect;
  LabelLayout out;
  out.isContainer = cell.isContainer;
  if (cell.isContainer) {
    out.nameFontSize = cell.depth == 0 ? 12 : 11;
    out.nameOpacity = cell.depth == 0 ? 0.92f : 0.78f;
    out.sizeFontSize = 11;
    // The name leaves 82 points to the size; with no size shown it has the header to itself.
    if (r.width > 150)
      out.size = LabelBox{r.x + r.width - 9, r.y + 4, 0, 0};
    // A cell 200 wide leaves the name 118 points; one 150 wide shows no size and leaves it 132.
    out.name = {r.x + 9, r.y + 4, std::max(r.width - (out.size ? 82 : 18), 0.0), 16};
    return out;
  }
  out.large = r.width > 140 && r.height > 70;
  out.name = {r.x + 8, r.y + (out.large ? 9 : 6), r.width - 14, 16};
  out.nameFontSize = out.large ? 13 : 11.5f;
  out.size = LabelBox{r.x + 8, r.y + (out.large ? 26 : 21), r.width - 14, 15};
  out.sizeFontSize = out.large ? 12 : 11;
  return out;
}

} // namespace baylark
