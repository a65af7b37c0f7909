#include "ExploreTexts.h"

#include "InspectorFigures.h"
#include "Kit/Wording.h"

namespace baylark {

QString ExploreTexts::safetyText(const QString &safety) const {
  const auto value = safetyFromRawValue(safety.toStdString());
  return value ? QString::fromStdString(baylark::safetyText(*value)) : QString();
}

QString ExploreTexts::text(const QString &english) const {
  return QString::fromStdString(localized(english.toStdString()));
}

} // namespace baylark
