/*
 * Hands the free functions of namespace baylark to QML: each method forwards its arguments to the
 * function of the same name and repacks a struct result as a map or list. The object holds no
 * state, so the calls need no order and equal arguments give equal results.
 */
#include "QuickPanelMotion.h"

#include "PanelMotion.h"

namespace baylark {

QVariantMap QuickPanelMotion::panelLook(const QString &panel, bool inserting, double progress,
                                        double travel) const {
  // Only the exact text "inspector" selects the inspector's transition; every other name, a
  // misspelt one too, gets the collector bar's.
  const PanelTransition &transition =
      panel == QLatin1String("inspector") ? inspectorTransition : collectorBarTransition;
  // The qualifier is needed: unqualified, the name would find this member function and not
  // compile.
  const PanelLook look = baylark::panelLook(transition, inserting, progress, travel);
  return {{"scale", look.scale}, {"opacity", look.opacity}, {"offset", look.offset}};
}

double QuickPanelMotion::edgeTravel(double extent, double inset) const {
  return baylark::edgeTravel(extent, inset);
}

double QuickPanelMotion::panelInset(bool shown, double extent, double lift) const {
  return baylark::panelInset(shown, extent, lift);
}

QVariantList QuickPanelMotion::rollingSlots(const QString &from, const QString &to) const {
  QVariantList out;
  for (const RollingSlot &slot : baylark::rollingSlots(from.toStdString(), to.toStdString()))
    out.push_back(QVariantMap{{"from", QString::fromStdString(slot.from)},
                              {"to", QString::fromStdString(slot.to)},
                              {"rolls", slot.rolls}});
  return out;
}

QVariantMap QuickPanelMotion::rollLook(double progress, double height) const {
  const RollLook look = baylark::rollLook(progress, height);
  return {{"leavingOffset", look.leavingOffset},
          {"leavingOpacity", look.leavingOpacity},
          {"enteringOffset", look.enteringOffset},
          {"enteringOpacity", look.enteringOpacity}};
}

} // namespace baylark
