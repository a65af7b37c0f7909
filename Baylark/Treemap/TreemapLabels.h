#pragma once
#include <array>
#include <optional>

#include "Kit/Palette.h"
#include "ModelTypes.h"

namespace baylark {

// Rec. 709 luminance of an sRGB colour, on 32-bit floats.
float luminance(Rgb c);

// How a leaf cell's texts read against the colour the renderer gives the cell.
struct LeafLabelColor {
  Rgba label;
  float sizeOpacity = 1;
  bool shadow = false;
  bool operator==(const LeafLabelColor &) const = default;
};
// Text shadow of light labels: black at 0.18, 1 point blur, 0.5 point down.
struct LabelShadow {
  static constexpr float opacity = 0.18f;
  static constexpr float blur = 1.0f;
  static constexpr float offsetY = 0.5f;
};
// The blur is drawn as a few faint copies of the text spread over the blur radius around the
// shadow's offset; together they reach the shadow's opacity where they all overlap.
struct ShadowSample {
  float dx = 0;
  float dy = 0;
  float opacity = 0;
};
std::array<ShadowSample, 5> labelShadowSamples();
inline constexpr float labelLuminanceLimit = 0.68f;
inline constexpr Rgb missingCellColor{0.7f, 0.7f, 0.7f};
// Up to the limit the text is white with a shadow; above it dark grey.
LeafLabelColor labelColorForLuminance(float luminance);
// `base` is the model's colour of the cell's node (grey when it has none).
LeafLabelColor leafLabelColor(std::optional<Color3> base, int depth, bool dark);

struct LabelBox {
  double x = 0, y = 0, width = 0, height = 0;
  bool operator==(const LabelBox &) const = default;
};

// Where and how large a label cell's name and size are drawn, in map points.
struct LabelLayout {
  bool isContainer = false;
  bool large = false; // leaf cells only
  LabelBox name;
  float nameFontSize = 0;
  // The container's name opacity over the primary text colour; leaf names use their colour.
  float nameOpacity = 1;
  // Leaf cells: the size's rectangle. Containers: the size's top-trailing corner (x, y) with
  // no extent, only when the cell is wide enough; otherwise none.
  std::optional<LabelBox> size;
  float sizeFontSize = 0;
  bool operator==(const LabelLayout &) const = default;
};
LabelLayout labelLayout(const TreemapCell &cell);

} // namespace baylark
