#pragma once
#include "Kit/ButtonStyles.h"

namespace baylark {

// A glossy square tile of side `size` with a white symbol, in a category's colour; every
// dimension is a fixed fraction of the side. Colours are the same in light and dark.
struct IconBadgeLook {
  float side = 0;
  float cornerRadius = 0;
  Rgba tileTop;    // the base mixed toward white
  Rgba tileBottom; // the base darkened
  float glossInset = 0;
  Rgba glossTop; // fades to clear at the centre
  float edgeWidth = 0;
  Rgba edgeTop;
  Rgba edgeBottom;
  float symbolSize = 0;
  int symbolWeight = semiboldWeight;
  Rgba symbolColor;
  Shadow symbolShadow;
  Shadow shadow;
};

IconBadgeLook iconBadge(Rgb base, float size);

} // namespace baylark
