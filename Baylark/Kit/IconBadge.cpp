/*
 * Computes a badge's whole look from one base colour and a side length, with a lighter and a
 * darker shade of the base for the ends of the tile.
 */
#include "Kit/IconBadge.h"

#include <algorithm>

namespace baylark {

IconBadgeLook iconBadge(Rgb base, float size) {
  const Rgb light = mixTowardWhite(base, 0.28f);
  const Rgb dark = scaled(base, 0.86f);
  IconBadgeLook look;
  look.side = size;
  look.cornerRadius = 0.27f * size;
  look.tileTop = Rgba::opaque(light);
  look.tileBottom = Rgba::opaque(dark);
  look.glossInset = 0.04f * size;
  look.glossTop = Rgba::white(0.38f);
  // Hairline edges stay visible on the smallest badges.
  look.edgeWidth = std::max(0.025f * size, 0.5f);
  look.edgeTop = Rgba::white(0.55f);
  look.edgeBottom = Rgba::black(0.08f);
  look.symbolSize = 0.5f * size;
  look.symbolColor = Rgba::white();
  look.symbolShadow = {Rgba::black(0.18f), 0.04f * size, 0.02f * size};
  // Uses the darkened base rather than black, so the badge's shadow carries its hue.
  look.shadow = {Rgba::of(dark, 0.35f), 0.12f * size, 0.06f * size};
  return look;
}

} // namespace baylark
