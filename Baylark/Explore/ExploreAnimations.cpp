/*
 * Lets QML call the motion functions of ExploreMotion: each method converts its arguments, calls
 * the free function of the same name and packs the result into types QML can read. No state is
 * kept between calls, so the caller supplies the progress for each frame.
 */
#include "ExploreAnimations.h"

#include "ExploreMotion.h"

namespace baylark {

QVariantMap ExploreAnimations::panelLook(const QString &panel, bool inserting, double progress,
                                         double travel) const {
  // Any name other than "inspector" gets the collector bar's transition, a misspelt one included.
  const PanelTransition &transition =
      panel == QLatin1String("inspector") ? inspectorTransition : collectorBarTransition;
  // The baylark:: prefix is needed here and below: unqualified, the name would find this member
  // function, which hides the free one.
  const PanelLook look = baylark::panelLook(transition, inserting, progress, travel);
  return {{"scale", look.scale}, {"opacity", look.opacity}, {"offset", look.offset}};
}

double ExploreAnimations::edgeTravel(double extent, double inset) const {
  return baylark::edgeTravel(extent, inset);
}

double ExploreAnimations::panelInset(bool shown, double extent, double lift) const {
  return baylark::panelInset(shown, extent, lift);
}

QVariantList ExploreAnimations::rollingSlots(const QString &from, const QString &to) const {
  QVariantList out;
  // QML reads these values by key, so renaming a key breaks its users without a compile error.
  for (const RollingSlot &slot : baylark::rollingSlots(from.toStdString(), to.toStdString()))
    out.push_back(QVariantMap{{"from", QString::fromStdString(slot.from)},
                              {"to", QString::fromStdString(slot.to)},
                              {"rolls", slot.rolls}});
  return out;
}

QVariantMap ExploreAnimations::rollLook(double progress, double height) const {
  const RollLook look = baylark::rollLook(progress, height);
  return {{"leavingOffset", look.leavingOffset},
          {"leavingOpacity", look.leavingOpacity},
          {"enteringOffset", look.enteringOffset},
          {"enteringOpacity", look.enteringOpacity}};
}

} // namespace baylark
