/*
 * Gives QML the wording for a safety level's raw name, empty if unknown.
 */
#include "ExploreTexts.h"

#include "InspectorFigures.h"

namespace baylark {

QString ExploreTexts::safetyText(const QString &safety) const {
  const auto value = safetyFromRawValue(safety.toStdString());
  return value ? QString::fromStdString(baylark::safetyText(*value)) : QString();
}

} // namespace baylark
